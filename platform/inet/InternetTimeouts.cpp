/*
 * Keeps the process-wide time-outs as separate atomic millisecond counts, so any thread may get or
 * set them without a lock; a Get that overlaps a Set may return a mix of old and new values.
 */
#include "platform/inet/InternetTimeouts.h"

#include <atomic>

namespace {

// Starts from the struct's own default, which is thus written only once.
std::atomic<long long> ConnectMs{InternetTimeouts{}.Connect.count()};
std::atomic<long long> ReplyMs{InternetTimeouts{}.Reply.count()};
std::atomic<long long> ActiveDataMs{InternetTimeouts{}.ActiveData.count()};

} // namespace

InternetTimeouts InternetTimeouts::Get()
{
    InternetTimeouts timeouts;
    timeouts.Connect = std::chrono::milliseconds(ConnectMs.load());
    timeouts.Reply = std::chrono::milliseconds(ReplyMs.load());
    timeouts.ActiveData = std::chrono::milliseconds(ActiveDataMs.load());
    return timeouts;
}

void InternetTimeouts::Set(InternetTimeouts timeouts)
{
    ConnectMs.store(timeouts.Connect.count());
    ReplyMs.store(timeouts.Reply.count());
    ActiveDataMs.store(timeouts.ActiveData.count());
}
