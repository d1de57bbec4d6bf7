// The page's functions that listen to an instance, by event name. A listener may call any operation.
#pragma once

#include <list>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "plugin/npapi/Browser.h"

class EventListeners {
public:
    // A function may be attached more than once; Detach removes its first entry.
    void Attach(const std::string& event, NPObject* function);
    void Detach(const std::string& event, NPObject* function);

    // Calls, in order, the functions that are attached when it starts.
    void Fire(NPP npp, const std::string& event, std::span<const NPVariant> arguments);

    // Also ends the deliveries under way, since a browser may free a destroyed instance's objects whatever their
    // counts. Only a listener that is running keeps its reference, until it returns.
    void ReleaseAll();

private:
    using Functions = std::list<ObjectReference>;

    std::map<std::string, Functions> m_attached;
    std::vector<Functions*> m_deliveries;  // for each Fire on the stack, whom it has yet to call
};
