// The narrow faces that the file-system object shows to the objects that it owns.
#pragma once

#include "filesystem/IFileSystem.h"
#include "filesystem/support/LogManager.h"

namespace FileSystem {

// Passed and kept by value. Both members outlive whatever holds them.
struct Owner {
    IMemoryAllocator& allocator;
    LogManager& log;
};

class IStateObserver {
public:
    // A manager's state has changed. Called on the thread that changed it, with none of the manager's locks held.
    virtual void UpdateState() = 0;

protected:
    ~IStateObserver() = default;
};

}  // namespace FileSystem
