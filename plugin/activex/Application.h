// The application object: the module with the factories of its two classes.
#pragma once

#include "plugin/activex/framework/ControlModule.h"

class Ckovplayer3App final : public COleControlModule {
public:
    using COleControlModule::COleControlModule;
};

extern Ckovplayer3App g_application;
