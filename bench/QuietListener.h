#pragma once

// The listener of the benchmarks' transfers: no bars or texts, and every
// failure's message in a message box as it happens, as the window shows them
// (a benchmark's MessageRecorder fails the run on them).

#include "ftp/TransferListener.h"
#include "platform/ui/MessageBox.h"

#include <string>

namespace bench {

class QuietListener : public TransferListener {
public:
    void FileFinished(const TransferFileInfo&, const TransferFileResult& result) override
    {
        if (!result.Message.empty())
            MessageBox(result.Message);
    }
    void Problem(const std::string&, const std::string& text, const std::string&) override { MessageBox(text); }
};

} // namespace bench
