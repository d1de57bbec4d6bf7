/*
 * Plays the browser's half of NPAPI: it loads the DLL, hands it a table of static functions and
 * drives instances through the plug-in's own table. The static functions carry no browser
 * argument, so they reach the current one through s_current, which must be set whenever the
 * plug-in calls them. Objects and strings are entered in sets as they are handed out and struck
 * off as they come back; Expect notes each breach, and Faults adds what is left over. Arguments
 * and instance records lie in guarded pages, so that a stray read crashes at once.
 */
#include "tests/support/browser/NpapiBrowser.h"

#include <cstdlib>
#include <list>
#include <stdexcept>
#include <utility>

#include "runner/Export.h"
#include "runner/Text.h"

namespace Testing {
namespace {

constexpr size_t kPageSize = 4096;
constexpr uint16_t kWindowedMode = 1;

ScriptValue FromVariant(const NPVariant& variant) {
    if (variant.type == NPVariantType::Bool) return variant.boolValue;
    if (variant.type != NPVariantType::String) return {};
    const auto [bytes, length] = variant.stringValue;
    std::wstring text(length, L'\0');
    // UTF-16 never needs more units than UTF-8 has bytes, so the buffer is large enough, and the
    // count returned trims it. An empty string converts to 0 units and stays empty.
    text.resize(MultiByteToWideChar(CP_UTF8, 0, bytes, length, text.data(), length));
    return text;
}

// A string variant only points into `texts`, which must outlive it. A list fits because its
// elements never move and GuardedBytes cannot be copied.
NPVariant ToVariant(const ScriptValue& value, std::list<GuardedBytes>& texts) {
    if (const auto* flag = std::get_if<bool>(&value)) return {.type = NPVariantType::Bool, .boolValue = *flag};
    if (const auto* whole = std::get_if<int32_t>(&value)) return {.type = NPVariantType::Int32, .intValue = *whole};
    if (const auto* real = std::get_if<double>(&value)) return {.type = NPVariantType::Double, .doubleValue = *real};
    const auto* text = std::get_if<std::wstring>(&value);
    if (!text) return {.type = NPVariantType::Null, .intValue = 0};
    // Whole, as a page's string may hold a NUL.
    std::string bytes(text->size() * 3, '\0');
    // Three bytes for each UTF-16 unit suffice: a single unit takes at most 3, and a surrogate
    // pair takes 4 for its two.
    bytes.resize(WideCharToMultiByte(CP_UTF8, 0, text->data(), static_cast<int>(text->size()), bytes.data(),
                                     static_cast<int>(bytes.size()), nullptr, nullptr));
    return StringArgument({texts.emplace_back(bytes).Data(), bytes.size()});
}

}  // namespace

// Always at least one byte more than needed, in whole pages: 0 or 100 bytes take 4096, and 4096
// bytes take 8192.
GuardedBytes::GuardedBytes(std::string_view bytes) : m_size((bytes.size() / kPageSize + 1) * kPageSize) {
    // Reserves one page beyond m_size that is never committed, so touching it faults.
    m_pages = static_cast<char*>(VirtualAlloc(nullptr, m_size + kPageSize, MEM_RESERVE, PAGE_NOACCESS));
    VirtualAlloc(m_pages, m_size, MEM_COMMIT, PAGE_READWRITE);
    // Pushed against the end of the committed part: 100 bytes start at offset 3996, and the byte
    // after the last is already out of reach.
    m_data = m_pages + m_size - bytes.size();
    bytes.copy(m_data, bytes.size());
}

void GuardedBytes::Revoke() {
    // Decommits but keeps the reservation, so no other allocation can take these addresses and
    // hide a late access. The destructor releases the whole range.
    VirtualFree(m_pages, m_size, MEM_DECOMMIT);
}

// Has no class, since InvokeDefault knows it by its entry in m_pageFunctions and calls its body
// directly. A browser must be open both now and at its destruction.
PageFunction::PageFunction(std::function<bool(const PageEvent&)> body) : NPObject{nullptr, 1}, m_body(std::move(body)) {
    NpapiBrowser::s_current->m_pageFunctions.insert(this);
}

PageFunction::~PageFunction() {
    NpapiBrowser::Expect(referenceCount == 1, "a function of the page is still referenced");
    NpapiBrowser::s_current->m_pageFunctions.erase(this);
}

// ---- The browser ----

NpapiBrowser::NpapiBrowser() : m_module(LoadLibraryW(PluginPath().c_str())) {
    decltype(NP_GetEntryPoints)* getEntryPoints = nullptr;
    decltype(NP_Initialize)* initialize = nullptr;
    const NPBrowserFuncs functions = Functions();
    m_plugin.size = sizeof(m_plugin);
    // NPAPI reports success as 0, so any other value from the two calls counts as a failure.
    if (!m_module || !FindExport(m_module, "NP_GetEntryPoints", getEntryPoints) ||
        !FindExport(m_module, "NP_Initialize", initialize) || getEntryPoints(&m_plugin) || initialize(&functions)) {
        throw std::runtime_error("the plug-in cannot be initialised");
    }
    // Set only once initialisation has succeeded; the functions in the table that use s_current
    // cannot serve a call before this.
    s_current = this;
}

NpapiBrowser::~NpapiBrowser() {
    // Comes before s_current is cleared, as the plug-in may still give things back during
    // NP_Shutdown, and Expect needs it too.
    Unload();
    s_current = nullptr;
}

std::unique_ptr<Embedding> NpapiBrowser::Embed(HWND parent) {
    return std::make_unique<NpapiEmbedding>(*this, parent);
}

void NpapiBrowser::Unload() {
    // Emptied first, so that a repeated or nested call finds nothing to do.
    const HMODULE module = std::exchange(m_module, nullptr);
    if (!module) return;
    decltype(NP_Shutdown)* shutdown = nullptr;
    Expect(FindExport(module, "NP_Shutdown", shutdown) && shutdown() == NPERR_NO_ERROR, "NP_Shutdown failed");
    FreeLibrary(module);
}

NPBrowserFuncs NpapiBrowser::Functions() {
    // Entries not set below stay null.
    NPBrowserFuncs functions{};
    functions.size = sizeof(functions);
    functions.version = 27;
    functions.MemAlloc = MemAlloc;
    functions.GetStringIdentifier = GetStringIdentifier;
    functions.CreateObject = CreateObject;
    functions.RetainObject = RetainObject;
    functions.ReleaseObject = ReleaseObject;
    functions.InvokeDefault = InvokeDefault;
    functions.ReleaseVariantValue = ReleaseVariantValue;
    return functions;
}

std::vector<std::string> NpapiBrowser::Faults() const {
    // Works on a copy, so leftovers are judged afresh at each call and asking twice does not list
    // them twice.
    std::vector<std::string> faults = m_faults;
    if (!m_allocations.empty()) faults.push_back("a string was not given back");
    if (!m_pluginObjects.empty()) faults.push_back("a script object is still referenced");
    return faults;
}

// Gives the condition back, so that a caller can skip a step that would be harmful when it does
// not hold.
bool NpapiBrowser::Expect(bool holds, const char* fault) {
    if (!holds) s_current->m_faults.push_back(fault);
    return holds;
}

void* NpapiBrowser::MemAlloc(uint32_t size) {
    if (s_current->outOfMemory) return nullptr;
    void* const memory = std::malloc(size);
    s_current->m_allocations.insert(memory);
    return memory;
}

NPIdentifier NpapiBrowser::GetStringIdentifier(const char* name) {
    // The identifier is the address of the name within the set. Set elements never move and equal
    // names share one, so asking twice for "attachEvent" gives the same pointer.
    return const_cast<std::string*>(&*s_current->m_identifiers.insert(name).first);
}

NPObject* NpapiBrowser::CreateObject(NPP npp, NPClass* objectClass) {
    if (s_current->outOfMemory) return nullptr;
    // The plug-in's class provides the memory; the header is then filled in with a count of 1, the
    // reference that the caller receives.
    NPObject* const object = objectClass->allocate(npp, objectClass);
    *object = {objectClass, 1};
    s_current->m_pluginObjects.insert(object);
    return object;
}

NPObject* NpapiBrowser::RetainObject(NPObject* object) {
    const bool known = s_current->m_pluginObjects.contains(object) || s_current->m_pageFunctions.contains(object);
    // An unknown pointer is noted but not followed, as it may lead to freed memory.
    if (Expect(known, "an unknown object was retained")) ++object->referenceCount;
    return object;
}

void NpapiBrowser::ReleaseObject(NPObject* object) {
    if (s_current->m_pageFunctions.contains(object)) {
        // The page's own reference must stay, so a count of 2 may drop to 1 but no further.
        if (Expect(object->referenceCount > 1, "the page's own reference was released")) --object->referenceCount;
    } else if (Expect(s_current->m_pluginObjects.contains(object), "an unknown object was released") &&
               --object->referenceCount == 0) {
        // Struck off before it is freed, so that a later release of the same pointer is noted as
        // unknown instead of being followed.
        s_current->m_pluginObjects.erase(object);
        object->objectClass->invalidate(object);
        object->objectClass->deallocate(object);
    }
}

// A function that succeeds returns a string, which the plug-in must give back. One that throws writes no result.
bool NpapiBrowser::InvokeDefault(NPP npp, NPObject* function, const NPVariant* arguments, uint32_t count,
                                 NPVariant* result) {
    // Reads the instance's record, so a call for a destroyed instance crashes here.
    const bool callable = npp->pdata && s_current->m_pageFunctions.contains(function) && count == 3;
    if (!Expect(callable, "a listener was called wrongly")) return false;
    Expect(result->type == NPVariantType::Void, "a listener's result did not start out void");

    const auto text = [&](int index) { return std::get<std::wstring>(FromVariant(arguments[index])); };
    const bool succeeded = (*static_cast<PageFunction*>(function))({text(0), text(1), text(2)});
    // The body may have destroyed the instance, yet the plug-in must hold its reference until the
    // call returns. A count of 1 means that only the page's is left.
    Expect(function->referenceCount > 1, "a listener was released while it ran");
    // An empty string that still owns a block, so that failing to give it back shows up in Faults.
    if (succeeded) *result = StringArgument({static_cast<char*>(MemAlloc(1)), 0});
    return succeeded;
}

void NpapiBrowser::ReleaseVariantValue(NPVariant* variant) {
    // Marks the variant void whatever it held, so a second release of it does nothing.
    if (std::exchange(variant->type, NPVariantType::Void) != NPVariantType::String) return;
    const char* const characters = variant->stringValue.characters;
    if (characters && Expect(s_current->m_allocations.erase(characters), "a string is not in the browser's memory")) {
        std::free(const_cast<char*>(characters));
    }
}

// ---- An instance ----

NpapiEmbedding::NpapiEmbedding(NpapiBrowser& browser, HWND parent)
    : m_plugin(browser.Plugin()),
      m_instance(std::string(sizeof(NPInstance), '\0')),
      m_listener([this](const auto& event) {
          // Looks onEvent up at each event, so a handler assigned after construction takes effect.
          onEvent(event);
          return true;
      }) {
    char mimeType[] = "application/npkovplayer3-chrome-kvp";
    // The script object comes with a reference that this embedding owns until Destroy.
    if (m_plugin.newp(mimeType, Instance(), kWindowedMode, 0, nullptr, nullptr, nullptr) ||
        m_plugin.getvalue(Instance(), NPPVpluginScriptableNPObject, &m_scriptObject) || !m_scriptObject) {
        throw std::runtime_error("the instance cannot be created");
    }
    if (!parent) return;
    m_element = CreatePageWindow(parent);
    // The window is set before the listener is attached. A method that returns null still counts
    // as a success, since only a failed call gives nothing.
    if (SetWindow(m_element) ||
        !CallWithVariants("attachEvent", {StringArgument("OnGameEvent"), m_listener.AsArgument()})) {
        throw std::runtime_error("the instance cannot be started");
    }
}

NPError NpapiEmbedding::SetWindow(HWND window) {
    RECT area{};
    GetClientRect(window, &area);
    // Kept in a member, so the record that the plug-in is given outlasts the call; PluginWindow
    // reads it as well.
    m_record.window = window;
    m_record.width = area.right;
    m_record.height = area.bottom;
    return m_plugin.setwindow(Instance(), &m_record);
}

std::optional<ScriptValue> NpapiEmbedding::Call(const std::string& method, const std::vector<ScriptValue>& arguments) {
    // Freed when this returns, so the plug-in must copy any text that it wants to keep.
    std::list<GuardedBytes> texts;
    std::vector<NPVariant> variants;
    for (const ScriptValue& argument : arguments) variants.push_back(ToVariant(argument, texts));
    return CallWithVariants(method, variants);
}

std::optional<ScriptValue> NpapiEmbedding::CallWithVariants(const std::string& method,
                                                            const std::vector<NPVariant>& arguments) {
    const NPBrowserFuncs browser = NpapiBrowser::Functions();
    const NPClass& methods = *m_scriptObject->objectClass;
    const NPIdentifier name = browser.GetStringIdentifier(method.c_str());
    // Guards the argument array too, so reading beyond the count faults. Without arguments, the
    // pointer leads straight to the inaccessible page.
    const GuardedBytes guarded({reinterpret_cast<const char*>(arguments.data()), arguments.size() * sizeof(NPVariant)});

    NPVariant result{};
    if (!methods.hasMethod(m_scriptObject, name) ||
        !methods.invoke(m_scriptObject, name, reinterpret_cast<NPVariant*>(guarded.Data()), arguments.size(),
                        &result)) {
        return std::nullopt;
    }
    // Copied out before the release below frees the plug-in's string.
    const ScriptValue value = FromVariant(result);
    browser.ReleaseVariantValue(&result);
    return value;
}

void NpapiEmbedding::Destroy() {
    // Set before the plug-in is called, so a nested Destroy returns at once.
    if (std::exchange(m_destroyed, true)) return;
    m_plugin.destroy(Instance(), nullptr);
    // Only after the plug-in's own clean-up, which still needs the record. The script object is
    // released later, so freeing it must not touch the instance's record.
    m_instance.Revoke();
    NpapiBrowser::Functions().ReleaseObject(std::exchange(m_scriptObject, nullptr));
    // The page's window goes last, so it still exists while the plug-in cleans up. Without a
    // parent there is none, and a window given to SetWindow is left alone.
    if (m_element) DestroyWindow(std::exchange(m_element, nullptr));
}

}  // namespace Testing
