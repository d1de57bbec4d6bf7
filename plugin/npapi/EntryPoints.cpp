// The NPAPI exports and the plug-in's function table.
#include <utility>

#include "plugin/npapi/Browser.h"
#include "plugin/npapi/PluginInstance.h"

namespace {

constexpr uint16_t kInterfaceVersion = 27;
constexpr int32_t kAnyLength = 0x0FFFFFFF;

NPError CheckInstance(NPP npp) {
    if (!npp) return NPERR_INVALID_INSTANCE_ERROR;
    return npp->pdata ? NPERR_NO_ERROR : NPERR_GENERIC_ERROR;
}

NPError NPP_New(char*, NPP npp, uint16_t, int16_t, char**, char**, NPSavedData*) {
    if (!npp) return NPERR_INVALID_INSTANCE_ERROR;
    const nsPluginCreateData data{npp};
    PluginInstance plugin = NS_NewPluginInstance(&data);
    if (!plugin) return NPERR_OUT_OF_MEMORY_ERROR;
    npp->pdata = new PluginInstance(std::move(plugin));
    return NPERR_NO_ERROR;
}

NPError NPP_Destroy(NPP npp, NPSavedData**) {
    if (!npp) return NPERR_INVALID_INSTANCE_ERROR;
    const std::unique_ptr<PluginInstance> plugin(static_cast<PluginInstance*>(std::exchange(npp->pdata, nullptr)));
    if (plugin) (*plugin)->shut();
    return NPERR_NO_ERROR;
}

NPError NPP_SetWindow(NPP npp, NPWindow* window) {
    if (const NPError error = CheckInstance(npp)) return error;
    if (!window) return NPERR_GENERIC_ERROR;
    const PluginInstance plugin = GetPluginInstance(npp);
    if (!plugin->isInitialized() && window->window) plugin->init(window);
    return plugin->SetWindow(window);
}

NPError NPP_GetValue(NPP npp, NPPVariable variable, void* value) {
    if (const NPError error = CheckInstance(npp)) return error;
    return GetPluginInstance(npp)->GetValue(variable, value);
}

NPError NPP_SetValue(NPP npp, int, void*) {
    return CheckInstance(npp);
}

// A stream is accepted and discarded.

NPError NPP_NewStream(NPP npp, char*, NPStream*, uint8_t, uint16_t*) {
    return CheckInstance(npp);
}

NPError NPP_DestroyStream(NPP npp, NPStream*, int16_t) {
    return CheckInstance(npp);
}

int32_t NPP_WriteReady(NPP, NPStream*) {
    return kAnyLength;
}

int32_t NPP_Write(NPP, NPStream*, int32_t, int32_t length, void*) {
    return length;
}

void NPP_StreamAsFile(NPP, NPStream*, const char*) {}

// An instance has a window of its own, asks for no address and prints nothing.

int16_t NPP_HandleEvent(NPP, void*) {
    return 0;
}

void NPP_URLNotify(NPP, const char*, int16_t, void*) {}

void NPP_Print(NPP, NPPrint*) {}

}  // namespace

NPError WINAPI NP_GetEntryPoints(NPPluginFuncs* functions) {
    if (!functions) return NPERR_INVALID_FUNCTABLE_ERROR;
    functions->version = kInterfaceVersion;
    functions->newp = NPP_New;
    functions->destroy = NPP_Destroy;
    functions->setwindow = NPP_SetWindow;
    functions->newstream = NPP_NewStream;
    functions->destroystream = NPP_DestroyStream;
    functions->asfile = NPP_StreamAsFile;
    functions->writeready = NPP_WriteReady;
    functions->write = NPP_Write;
    functions->print = NPP_Print;
    functions->event = NPP_HandleEvent;
    functions->urlnotify = NPP_URLNotify;
    functions->getvalue = NPP_GetValue;
    functions->setvalue = NPP_SetValue;
    return NPERR_NO_ERROR;
}

NPError WINAPI NP_Initialize(const NPBrowserFuncs* functions) {
    if (!functions) return NPERR_INVALID_FUNCTABLE_ERROR;
    CopyBrowserFunctions(functions);
    return NPERR_NO_ERROR;
}

NPError WINAPI NP_Shutdown() {
    return NPERR_NO_ERROR;
}
