// A small NPAPI browser that is strict where real ones are merely fragile. It keeps account of every object and
// string, and makes a read past a string's end, or of a destroyed instance's record, crash. One exists at a time; its
// instances may live on several threads, which take turns.
#pragma once

#include <set>
#include <string_view>

#include "plugin/npapi/Npapi.h"
#include "tests/support/browser/Browser.h"

namespace Testing {

// A copy of some bytes that ends where an inaccessible page begins.
class GuardedBytes {
public:
    explicit GuardedBytes(std::string_view bytes);
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;
    ~GuardedBytes() { VirtualFree(m_pages, 0, MEM_RELEASE); }

    char* Data() const { return m_data; }
    // Makes the bytes themselves inaccessible.
    void Revoke();

private:
    const size_t m_size;
    char* m_pages;
    char* m_data;
};

// A function of the page. The page holds its first reference.
class PageFunction : public NPObject {
public:
    // `body` gives false for a function that throws.
    explicit PageFunction(std::function<bool(const PageEvent&)> body);
    PageFunction(const PageFunction&) = delete;
    PageFunction& operator=(const PageFunction&) = delete;
    ~PageFunction();

    NPVariant AsArgument() { return {.type = NPVariantType::Object, .objectValue = this}; }
    bool operator()(const PageEvent& event) const { return m_body(event); }

private:
    const std::function<bool(const PageEvent&)> m_body;
};

class NpapiBrowser final : public Browser {
public:
    // Loads and initialises the DLL.
    NpapiBrowser();
    ~NpapiBrowser() override;

    std::unique_ptr<Embedding> Embed(HWND parent) override;
    void Unload() override;

    const NPPluginFuncs& Plugin() const { return m_plugin; }
    static NPBrowserFuncs Functions();
    // What the plug-in has done wrong, or has not given back. Ask once every instance is destroyed.
    std::vector<std::string> Faults() const;

    bool outOfMemory = false;  // makes NPN_MemAlloc and NPN_CreateObject fail

private:
    friend class PageFunction;

    static void* MemAlloc(uint32_t size);
    static NPIdentifier GetStringIdentifier(const char* name);
    static NPObject* CreateObject(NPP npp, NPClass* objectClass);
    static NPObject* RetainObject(NPObject* object);
    static void ReleaseObject(NPObject* object);
    static bool InvokeDefault(NPP npp, NPObject* function, const NPVariant* arguments, uint32_t count,
                              NPVariant* result);
    static void ReleaseVariantValue(NPVariant* variant);
    static bool Expect(bool holds, const char* fault);

    static inline NpapiBrowser* s_current = nullptr;

    HMODULE m_module;
    NPPluginFuncs m_plugin{};
    std::set<std::string> m_identifiers;
    std::set<const void*> m_allocations;
    std::set<NPObject*> m_pluginObjects;
    std::set<NPObject*> m_pageFunctions;
    std::vector<std::string> m_faults;
};

class NpapiEmbedding final : public Embedding {
public:
    // Without `parent` the instance has no window and no listener yet.
    NpapiEmbedding(NpapiBrowser& browser, HWND parent);
    ~NpapiEmbedding() override { Destroy(); }

    std::optional<ScriptValue> Call(const std::string& method, const std::vector<ScriptValue>& arguments = {}) override;
    void Destroy() override;
    HWND PluginWindow() const override { return m_record.window; }
    HWND Element() const override { return m_element; }

    NPP Instance() const { return reinterpret_cast<NPP>(m_instance.Data()); }
    NPObject* ScriptObject() const { return m_scriptObject; }
    // The window stays the caller's.
    NPError SetWindow(HWND window);
    std::optional<ScriptValue> CallWithVariants(const std::string& method, const std::vector<NPVariant>& arguments);

private:
    const NPPluginFuncs& m_plugin;
    GuardedBytes m_instance;
    NPWindow m_record{};
    HWND m_element = nullptr;
    NPObject* m_scriptObject = nullptr;
    PageFunction m_listener;
    bool m_destroyed = false;
};

// Points at `text`.
inline NPVariant StringArgument(std::string_view text) {
    return {.type = NPVariantType::String, .stringValue = {text.data(), text.size()}};
}

}  // namespace Testing
