#include "platform/ui/MessageBox.h"

#include <cstdio>
#include <mutex>

namespace {

std::mutex& SinkLock()
{
    static std::mutex lock;
    return lock;
}

MessageSink& Sink()
{
    static MessageSink sink;
    return sink;
}

} // namespace

int MessageBox(const std::string& text)
{
    MessageSink sink;
    {
        std::lock_guard<std::mutex> guard(SinkLock());
        sink = Sink();
    }
    if (sink)
        return sink(text);
    std::fprintf(stderr, "quaylift: %s\n", text.c_str());
    return IDOK;
}

MessageSink SetMessageSink(MessageSink sink)
{
    std::lock_guard<std::mutex> guard(SinkLock());
    MessageSink previous = std::move(Sink());
    Sink() = std::move(sink);
    return previous;
}

MessageRecorder::MessageRecorder()
{
    previous_ = SetMessageSink([this](const std::string& text) {
        std::lock_guard<std::mutex> guard(lock_);
        texts_.push_back(text);
        return IDOK;
    });
}

MessageRecorder::~MessageRecorder()
{
    SetMessageSink(std::move(previous_));
}

std::vector<std::string> MessageRecorder::Texts() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return texts_;
}

void MessageRecorder::Clear()
{
    std::lock_guard<std::mutex> guard(lock_);
    texts_.clear();
}
