// What the framework must know about a module's classes, to run them and to register them.
#pragma once

#include <windows.h>

// The module's first type-library resource.
struct TypeLibraryInfo {
    GUID id;
    WORD majorVersion;
    WORD minorVersion;
};

struct ControlInfo {
    CLSID classId;
    const wchar_t* progId;
    UINT userTypeNameId;  // a string resource
    UINT toolboxBitmapId;
    DWORD miscStatus;
    TypeLibraryInfo typeLibrary;
    IID dispatchInterface;
    IID eventInterface;
};

struct PropertyPageInfo {
    CLSID classId;
    UINT userTypeNameId;  // a string resource
    UINT dialogId;
    UINT captionId;  // a string resource
};
