#include "plugin/npapi/ScriptableObject.h"

#include <cstdlib>
#include <memory>
#include <new>

#include "plugin/npapi/PluginInstance.h"

namespace {

class NPkovplayer3ScriptableObject : public NPObject {
public:
    explicit NPkovplayer3ScriptableObject(NPP npp) : NPObject{}, m_plugin(GetPluginInstance(npp)) {}

    static bool HasMethod(NPObject* object, NPIdentifier name) {
        const PluginInstance plugin = PluginOf(object);
        return plugin && plugin->HasMethod(name);
    }

    static bool Invoke(NPObject* object, NPIdentifier name, const NPVariant* arguments, uint32_t count,
                       NPVariant* result) {
        const PluginInstance plugin = PluginOf(object);
        return plugin && plugin->Invoke(name, arguments, count, result);
    }

private:
    static PluginInstance PluginOf(NPObject* object) {
        return static_cast<NPkovplayer3ScriptableObject*>(object)->m_plugin.lock();
    }

    // Not the NPP, which the browser frees while the page may still hold this object.
    const PluginInstance::weak_type m_plugin;
};

NPObject* ScriptObjectAllocate(NPP npp, NPClass*) {
    void* const memory = std::malloc(sizeof(NPkovplayer3ScriptableObject));
    return memory ? new (memory) NPkovplayer3ScriptableObject(npp) : nullptr;
}

void ScriptObjectDeallocate(NPObject* object) {
    auto* const scriptObject = static_cast<NPkovplayer3ScriptableObject*>(object);
    std::destroy_at(scriptObject);
    std::free(scriptObject);
}

template <typename... Parameters>
bool Refuse(Parameters...) {
    return false;
}

constinit NPClass g_scriptObjectClass = {
    .structVersion = 3,
    .allocate = ScriptObjectAllocate,
    .deallocate = ScriptObjectDeallocate,
    .invalidate = [](NPObject*) {},
    .hasMethod = NPkovplayer3ScriptableObject::HasMethod,
    .invoke = NPkovplayer3ScriptableObject::Invoke,
    .invokeDefault = Refuse,
    .hasProperty = Refuse,
    .getProperty = Refuse,
    .setProperty = Refuse,
    .removeProperty = Refuse,
    .enumerate = Refuse,
    .construct = Refuse,
};

}  // namespace

NPClass* GetScriptObjectClass() {
    return &g_scriptObjectClass;
}
