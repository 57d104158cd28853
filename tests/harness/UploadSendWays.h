#pragma once

// The two ways an upload from a descriptor goes out: copied through the
// client's buffer (to a server on this machine, as every test server is)
// and by reference (sendfile, as to a server elsewhere), for the tests that
// check both.

#include "platform/inet/InternetFile.h"

struct UploadSendWay {
    const char* Name;
    bool ByReference;
};

inline constexpr UploadSendWay UploadSendWays[] = {{"copied", false}, {"by reference", true}};

// Uploads go the given way while it is alive.
class ScopedUploadSendWay {
public:
    explicit ScopedUploadSendWay(const UploadSendWay& way) { SendFilesByReferenceForTests(way.ByReference); }
    ~ScopedUploadSendWay() { SendFilesByReferenceForTests(false); }
    ScopedUploadSendWay(const ScopedUploadSendWay&) = delete;
    ScopedUploadSendWay& operator=(const ScopedUploadSendWay&) = delete;
};
