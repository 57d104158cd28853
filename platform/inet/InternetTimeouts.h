#pragma once

#include <chrono>

// How long the FTP client waits. Connect: for a connection to be made, and
// then for the server's whole greeting. Reply: for each whole reply, counted
// from its command however slowly the lines come, and for each data read or
// write and each incoming data connection.
// Process-wide; a connection takes the values in force when it is opened.
// Tests shorten them so that a silent server costs a second, not a minute.
struct InternetTimeouts {
    std::chrono::milliseconds Connect{15000};
    std::chrono::milliseconds Reply{60000};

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
