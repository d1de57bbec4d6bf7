// The binary interface between an NPAPI browser and a plug-in on 32-bit Windows, as far as this plug-in uses it.
// The three exports are stdcall; every function in a table or a class record is cdecl.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

enum NPError : int16_t {
    NPERR_NO_ERROR = 0,
    NPERR_GENERIC_ERROR = 1,
    NPERR_INVALID_INSTANCE_ERROR = 2,
    NPERR_INVALID_FUNCTABLE_ERROR = 3,
    NPERR_OUT_OF_MEMORY_ERROR = 5,
};

enum NPPVariable : int {
    NPPVpluginNameString = 1,
    NPPVpluginDescriptionString = 2,
    NPPVpluginScriptableNPObject = 15,
};

// Never looked into.
struct NPStream;
struct NPSavedData;
struct NPPrint;
using NPIdentifier = void*;

// The browser frees it after `destroy`.
struct NPInstance {
    void* pdata;  // the plug-in's
    void* ndata;  // the browser's
};
using NPP = NPInstance*;

struct NPWindow {
    HWND window;
    int32_t x, y;
    uint32_t width, height;
    uint16_t clipRect[4];
    int type;
};

struct NPClass;

// The browser fills both fields after `allocate`.
struct NPObject {
    NPClass* objectClass;
    uint32_t referenceCount;
};

// UTF-8, and not always terminated.
struct NPString {
    const char* characters;
    uint32_t length;
};

enum class NPVariantType : int { Void, Null, Bool, Int32, Double, String, Object };

struct NPVariant {
    NPVariantType type;
    union {
        bool boolValue;
        int32_t intValue;
        double doubleValue;
        NPString stringValue;
        NPObject* objectValue;
    };
};

struct NPClass {
    uint32_t structVersion;
    NPObject* (*allocate)(NPP, NPClass*);
    void (*deallocate)(NPObject*);
    void (*invalidate)(NPObject*);
    bool (*hasMethod)(NPObject*, NPIdentifier);
    bool (*invoke)(NPObject*, NPIdentifier, const NPVariant* arguments, uint32_t count, NPVariant* result);
    bool (*invokeDefault)(NPObject*, const NPVariant* arguments, uint32_t count, NPVariant* result);
    bool (*hasProperty)(NPObject*, NPIdentifier);
    bool (*getProperty)(NPObject*, NPIdentifier, NPVariant* result);
    bool (*setProperty)(NPObject*, NPIdentifier, const NPVariant* value);
    bool (*removeProperty)(NPObject*, NPIdentifier);
    bool (*enumerate)(NPObject*, NPIdentifier** identifiers, uint32_t* count);
    bool (*construct)(NPObject*, const NPVariant* arguments, uint32_t count, NPVariant* result);
};

struct NPPluginFuncs {
    uint16_t size;
    uint16_t version;
    NPError (*newp)(char* mimeType, NPP, uint16_t mode, int16_t count, char** names, char** values, NPSavedData*);
    NPError (*destroy)(NPP, NPSavedData**);
    NPError (*setwindow)(NPP, NPWindow*);
    NPError (*newstream)(NPP, char* mimeType, NPStream*, uint8_t seekable, uint16_t* streamType);
    NPError (*destroystream)(NPP, NPStream*, int16_t reason);
    void (*asfile)(NPP, NPStream*, const char* fileName);
    int32_t (*writeready)(NPP, NPStream*);
    int32_t (*write)(NPP, NPStream*, int32_t offset, int32_t length, void* buffer);
    void (*print)(NPP, NPPrint*);
    int16_t (*event)(NPP, void* event);
    void (*urlnotify)(NPP, const char* url, int16_t reason, void* data);
    void* browserData;
    NPError (*getvalue)(NPP, NPPVariable, void* value);
    NPError (*setvalue)(NPP, int variable, void* value);
};

// An older browser's table is shorter: `size` gives its bytes. Entries that are never called are untyped.
struct NPBrowserFuncs {
    uint16_t size;
    uint16_t version;  // major * 256 + minor
    void* slots1To8[8];
    void* (*MemAlloc)(uint32_t size);
    void* slots10To12[3];
    void* slots13To14[2];
    void* slots15To21[7];
    NPIdentifier (*GetStringIdentifier)(const char* name);
    void* slots23To27[5];
    NPObject* (*CreateObject)(NPP, NPClass*);
    NPObject* (*RetainObject)(NPObject*);
    void (*ReleaseObject)(NPObject*);
    void* Invoke;
    bool (*InvokeDefault)(NPP, NPObject*, const NPVariant* arguments, uint32_t count, NPVariant* result);
    void* slots33To38[6];
    void (*ReleaseVariantValue)(NPVariant*);
    void* SetException;
    void* PushPopupsEnabledState;
    void* PopPopupsEnabledState;
    void* Enumerate;
    void* PluginThreadAsyncCall;
    void* Construct;
    void* GetValueForURL;
    void* SetValueForURL;
    void* GetAuthenticationInfo;
    void* ScheduleTimer;
    void* UnscheduleTimer;
    void* slots51To58[8];
};

extern "C" {
NPError WINAPI NP_GetEntryPoints(NPPluginFuncs* functions);
NPError WINAPI NP_Initialize(const NPBrowserFuncs* functions);
NPError WINAPI NP_Shutdown();
}
