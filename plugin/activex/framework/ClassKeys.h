// COM's registry keys as data, so that one description serves to write, compare and delete them.
// `hive` is HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "plugin/activex/framework/ClassInfo.h"

struct KeyRow {
    std::wstring subkey;                    // empty for the tree's own key
    std::optional<std::wstring> text = {};  // nothing for a key without values
    std::wstring valueName = {};            // empty for the default value
};

struct KeyTree {
    std::wstring key;  // below Software\Classes
    std::vector<KeyRow> rows;
};

using ClassKeys = std::vector<KeyTree>;

// Goes on after a failure. True when every row was written.
bool WriteClassKeys(HKEY hive, const ClassKeys& keys);
// Compares exactly. A value that cannot be read counts as the empty text.
bool MatchesClassKeys(HKEY hive, const ClassKeys& keys);
// Deletes the trees with all that they hold.
void DeleteClassKeys(HKEY hive, const ClassKeys& keys);

// The standard keys.
KeyTree DispatchInterfaceKeys(REFIID iid, const wchar_t* name, const TypeLibraryInfo& library);
KeyTree TypeLibraryKeys(const TypeLibraryInfo& library, const wchar_t* description);
ClassKeys ControlClassKeys(const ControlInfo& control);
ClassKeys PropertyPageClassKeys(const PropertyPageInfo& page);

// Machine-wide registration. Unregistering what is not registered succeeds.
bool AfxOleRegisterTypeLib();
bool AfxOleUnregisterTypeLib(const TypeLibraryInfo& library);
bool AfxOleRegisterControlClass(const ControlInfo& control);
bool AfxOleRegisterPropertyPageClass(const PropertyPageInfo& page);
// Leaves the keys that others have added to the class, such as its categories.
bool AfxOleUnregisterClass(const ClassKeys& keys);
