// The object through which page script reaches an instance. It has methods and no properties.
#pragma once

#include "plugin/npapi/Npapi.h"

// For NPN_CreateObject. Its objects may outlive their instance, and then answer false to everything.
NPClass* GetScriptObjectClass();
