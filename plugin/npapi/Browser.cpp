#include "plugin/npapi/Browser.h"

#include <algorithm>
#include <cstring>

namespace {

NPBrowserFuncs NPNFuncs;

struct OptionalEntry {
    void* NPBrowserFuncs::*entry;
    uint16_t firstVersion;
};

constexpr OptionalEntry kOptionalEntries[] = {
    {&NPBrowserFuncs::PushPopupsEnabledState, 16},
    {&NPBrowserFuncs::PopPopupsEnabledState, 16},
    {&NPBrowserFuncs::Enumerate, 18},
    {&NPBrowserFuncs::PluginThreadAsyncCall, 19},
    {&NPBrowserFuncs::GetValueForURL, 21},
    {&NPBrowserFuncs::SetValueForURL, 21},
    {&NPBrowserFuncs::GetAuthenticationInfo, 21},
    {&NPBrowserFuncs::ScheduleTimer, 23},
    {&NPBrowserFuncs::UnscheduleTimer, 23},
};

template <typename Result, typename... Parameters>
Result CallIfPresent(Result (*function)(Parameters...), Parameters... arguments) {
    return function ? function(arguments...) : Result();
}

}  // namespace

void CopyBrowserFunctions(const NPBrowserFuncs* functions) {
    const size_t wholeSlots = functions->size / sizeof(void*) * sizeof(void*);
    NPNFuncs = {};
    std::memcpy(&NPNFuncs, functions, std::min(wholeSlots, offsetof(NPBrowserFuncs, slots51To58)));

    std::ranges::fill(NPNFuncs.slots13To14, nullptr);
    for (const auto& [entry, firstVersion] : kOptionalEntries) {
        if (NPNFuncs.version < firstVersion) NPNFuncs.*entry = nullptr;
    }
}

void* NPN_MemAlloc(uint32_t size) {
    return CallIfPresent(NPNFuncs.MemAlloc, size);
}

NPIdentifier NPN_GetStringIdentifier(const char* name) {
    return CallIfPresent(NPNFuncs.GetStringIdentifier, name);
}

NPObject* NPN_CreateObject(NPP npp, NPClass* objectClass) {
    return CallIfPresent(NPNFuncs.CreateObject, npp, objectClass);
}

NPObject* NPN_RetainObject(NPObject* object) {
    CallIfPresent(NPNFuncs.RetainObject, object);
    return object;
}

void NPN_ReleaseObject(NPObject* object) {
    CallIfPresent(NPNFuncs.ReleaseObject, object);
}

bool NPN_InvokeDefault(NPP npp, NPObject* function, const NPVariant* arguments, uint32_t count, NPVariant* result) {
    return CallIfPresent(NPNFuncs.InvokeDefault, npp, function, arguments, count, result);
}

void NPN_ReleaseVariantValue(NPVariant* variant) {
    CallIfPresent(NPNFuncs.ReleaseVariantValue, variant);
}
