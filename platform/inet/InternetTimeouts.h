#pragma once

#include <chrono>

// How long the FTP client waits. Connect: for a connection to be made, and
// then for the server's whole greeting. Reply: for each whole reply, counted
// from its command however slowly the lines come, and for each data read or
// write and each incoming data connection. ActiveData: in active mode, for
// the server's data connection (or its reply to PORT/EPRT) before the client
// tries passive mode. StopCleanup: after a stop, for the clean-up's replies
// all together (StopWaits.h: CleanUpAfterStop).
// Process-wide; a connection takes the values in force when it is opened.
// Tests shorten them so that a silent server costs a second, not a minute.
struct InternetTimeouts {
    std::chrono::milliseconds Connect{15000};
    std::chrono::milliseconds Reply{60000};
    std::chrono::milliseconds ActiveData{5000};
    std::chrono::milliseconds StopCleanup{1000};

    static InternetTimeouts Get();
    static void Set(InternetTimeouts timeouts);
};

// Sets time-outs for its lifetime and puts the previous ones back (tests).
class ScopedInternetTimeouts {
public:
    explicit ScopedInternetTimeouts(InternetTimeouts timeouts) : Previous(InternetTimeouts::Get())
    {
        InternetTimeouts::Set(timeouts);
    }
    ~ScopedInternetTimeouts() { InternetTimeouts::Set(Previous); }
    ScopedInternetTimeouts(const ScopedInternetTimeouts&) = delete;
    ScopedInternetTimeouts& operator=(const ScopedInternetTimeouts&) = delete;

private:
    InternetTimeouts Previous;
};
