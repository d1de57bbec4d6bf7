// What the entry points and the script object ask of an instance.
#pragma once

#include <memory>

#include "plugin/npapi/Npapi.h"

class nsPluginInstanceBase {
public:
    virtual ~nsPluginInstanceBase() = default;

    virtual bool init(NPWindow* window) = 0;
    // The browser is done with the instance, and its NPP is about to be freed.
    virtual void shut() = 0;
    virtual bool isInitialized() const = 0;

    virtual NPError SetWindow(NPWindow* window) = 0;
    virtual NPError GetValue(NPPVariable variable, void* value) = 0;

    virtual bool HasMethod(NPIdentifier name) const = 0;
    virtual bool Invoke(NPIdentifier name, const NPVariant* arguments, uint32_t count, NPVariant* result) = 0;
};

// An NPP holds one share of its instance, and each call into the instance holds another: page script may have the
// NPP destroyed in the middle of the call.
using PluginInstance = std::shared_ptr<nsPluginInstanceBase>;

struct nsPluginCreateData {
    NPP instance;
};

// Null without data.
PluginInstance NS_NewPluginInstance(const nsPluginCreateData* data);

// Null for a null NPP, and for one without an instance.
inline PluginInstance GetPluginInstance(NPP npp) {
    return npp && npp->pdata ? *static_cast<PluginInstance*>(npp->pdata) : nullptr;
}
