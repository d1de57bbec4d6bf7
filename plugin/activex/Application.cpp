#include "plugin/activex/Application.h"

#include "plugin/activex/Identity.h"
#include "plugin/activex/Kovplayer3Ctrl.h"
#include "plugin/activex/framework/ClassKeys.h"
#include "plugin/activex/framework/PropertyPage.h"

namespace {

class Ckovplayer3PropPage final : public COlePropertyPage {
public:
    Ckovplayer3PropPage() : COlePropertyPage(kPropertyPage) {}
};

class Ckovplayer3CtrlFactory final : public COleObjectFactory {
public:
    constexpr Ckovplayer3CtrlFactory() : COleObjectFactory(kControl.classId) {}

    ComPtr<IUnknown> CreateObject() override { return MakeComObject<Ckovplayer3Ctrl>()->GetUnknown(); }

    bool UpdateRegistry(bool registering) override {
        return registering ? AfxOleRegisterControlClass(kControl) : AfxOleUnregisterClass(ControlClassKeys(kControl));
    }
};

class Ckovplayer3PropPageFactory final : public COleObjectFactory {
public:
    constexpr Ckovplayer3PropPageFactory() : COleObjectFactory(kPropertyPage.classId) {}

    ComPtr<IUnknown> CreateObject() override { return MakeComObject<Ckovplayer3PropPage>()->GetUnknown(); }

    bool UpdateRegistry(bool registering) override {
        return registering ? AfxOleRegisterPropertyPageClass(kPropertyPage)
                           : AfxOleUnregisterClass(PropertyPageClassKeys(kPropertyPage));
    }
};

constinit Ckovplayer3CtrlFactory g_controlFactory;
constinit Ckovplayer3PropPageFactory g_propertyPageFactory;
constexpr COleObjectFactory* kFactories[] = {&g_controlFactory, &g_propertyPageFactory};

}  // namespace

constinit Ckovplayer3App g_application(kFactories);

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void* processIsEnding) {
    if (reason == DLL_PROCESS_DETACH && !processIsEnding) g_application.ExitInstance();
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID classId, REFIID iid, void** object) {
    return g_application.GetClassObject(classId, iid, object);
}

STDAPI DllCanUnloadNow() {
    return g_application.CanUnloadNow();
}
