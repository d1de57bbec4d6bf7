#include "plugin/npapi/EventListeners.h"

#include <algorithm>
#include <utility>

// Releasing an object runs the browser's code, so a reference leaves its list before it is released.

void EventListeners::Attach(const std::string& event, NPObject* function) {
    m_attached[event].push_back(Retain(function));
}

void EventListeners::Detach(const std::string& event, NPObject* function) {
    const auto attached = m_attached.find(event);
    if (attached == m_attached.end()) return;
    Functions& functions = attached->second;
    const auto entry = std::ranges::find(functions, function, &ObjectReference::get);
    if (entry == functions.end()) return;
    const ObjectReference released = std::move(*entry);
    functions.erase(entry);
}

void EventListeners::Fire(NPP npp, const std::string& event, std::span<const NPVariant> arguments) {
    const auto attached = m_attached.find(event);
    if (attached == m_attached.end()) return;
    Functions waiting;
    for (const ObjectReference& function : attached->second) waiting.push_back(Retain(function.get()));

    m_deliveries.push_back(&waiting);
    while (!waiting.empty()) {
        const ObjectReference function = std::move(waiting.front());
        waiting.pop_front();
        NPVariant result{};  // void, since a call that fails need not write it
        NPN_InvokeDefault(npp, function.get(), arguments.data(), arguments.size(), &result);
        NPN_ReleaseVariantValue(&result);
    }
    m_deliveries.pop_back();
}

void EventListeners::ReleaseAll() {
    const auto attached = std::exchange(m_attached, {});
    std::vector<Functions> waiting;
    for (Functions* const delivery : m_deliveries) waiting.push_back(std::exchange(*delivery, {}));
}
