// The module's classes as COM knows them. resources/kovplayer3.idl has the same ids.
#pragma once

#include <windows.h>

#include <oleidl.h>

#include "plugin/activex/framework/ClassInfo.h"
#include "resources/Resource.h"

inline constexpr TypeLibraryInfo kTypeLibrary = {
    .id = {0x77312AEE, 0x9563, 0x4B2C, {0xB8, 0x7E, 0x4E, 0x8F, 0xF1, 0x52, 0x85, 0x77}},
    .majorVersion = 3,
    .minorVersion = 0,
};

inline constexpr ControlInfo kControl = {
    .classId = {0x0A1B1EE5, 0xE5AD, 0x48E1, {0xA7, 0x4A, 0x6D, 0xE1, 0x32, 0xB3, 0xF8, 0xED}},
    .progId = L"KOVPLAYER3.kovplayer3Ctrl.1",
    .userTypeNameId = IDS_KOVPLAYER3,
    .toolboxBitmapId = IDB_KOVPLAYER3,
    .miscStatus = OLEMISC_IGNOREACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST | OLEMISC_ACTIVATEWHENVISIBLE |
                  OLEMISC_INSIDEOUT | OLEMISC_CANTLINKINSIDE | OLEMISC_RECOMPOSEONRESIZE,
    .typeLibrary = kTypeLibrary,
    .dispatchInterface = {0xAFF5BE97, 0x7736, 0x4383, {0x82, 0xDA, 0x15, 0x43, 0xD0, 0x52, 0x06, 0x45}},
    .eventInterface = {0xF959CDDB, 0x6516, 0x4ABD, {0x9D, 0x40, 0xCD, 0xCF, 0xE3, 0xD4, 0x83, 0x31}},
};

inline constexpr DISPID kOnGameEventId = 1;

inline constexpr PropertyPageInfo kPropertyPage = {
    .classId = kTypeLibrary.id,
    .userTypeNameId = IDS_KOVPLAYER3_PPG,
    .dialogId = IDD_PROPPAGE_KOVPLAYER3,
    .captionId = IDS_KOVPLAYER3_PPG_CAPTION,
};
