#pragma once

#include <cstdint>

#include "filesystem/support/Bytes.h"

namespace FileSystem {

// Receives one download task. Called on the downloader's worker thread.
class IDownloadEventHandler {
public:
    // The task's next bytes, in order: at least one and at most 4096. No lock of the downloader is held.
    // False means that they were not taken: unless the task is cancelled, they are asked for again after a wait.
    virtual bool OnData(Bytes data) = 0;

    // Before the bytes of a reply that shows how long the remote file is: it has no more than `size` bytes. No lock of
    // the downloader is held. False means that the reply was not taken: unless the task is cancelled, the request
    // fails as one that the server has refused.
    virtual bool OnFileSize(uint64_t size) = 0;

    // How well a base URL has served, for UpdateServer::ReportResult. HttpDownloader measures no rates and never
    // calls it.
    virtual bool OnSpeed(const char* url, float bytesPerSecond, bool ok, bool markUsable) = 0;

    // Once for every started task, under the downloader's lock; `ok` when all of its bytes were taken.
    virtual void OnFinish(bool ok) = 0;

protected:
    ~IDownloadEventHandler() = default;
};

}  // namespace FileSystem
