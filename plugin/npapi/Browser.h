// The browser's functions. One that the browser's table lacks fails, or does nothing.
#pragma once

#include <memory>

#include "plugin/npapi/Npapi.h"

// Takes the module's copy of the table: the entries that both its size and its version vouch for.
void CopyBrowserFunctions(const NPBrowserFuncs* functions);

void* NPN_MemAlloc(uint32_t size);
NPIdentifier NPN_GetStringIdentifier(const char* name);
NPObject* NPN_CreateObject(NPP npp, NPClass* objectClass);
NPObject* NPN_RetainObject(NPObject* object);
void NPN_ReleaseObject(NPObject* object);
bool NPN_InvokeDefault(NPP npp, NPObject* function, const NPVariant* arguments, uint32_t count, NPVariant* result);
void NPN_ReleaseVariantValue(NPVariant* variant);

struct ObjectReleaser {
    void operator()(NPObject* object) const { NPN_ReleaseObject(object); }
};

// One reference to an object.
using ObjectReference = std::unique_ptr<NPObject, ObjectReleaser>;

inline ObjectReference Retain(NPObject* object) {
    return ObjectReference(NPN_RetainObject(object));
}
