#pragma once

#include <functional>
#include <mutex>
#include <ostream>
#include <string>

// The engines report through the platform's message function (a message box
// in the window). On the command line those messages become lines on stderr,
// "quaylift-cli: " and the subject in hand before the text.
//
// While an instance lives it is the message sink; it counts what it shows, so
// a command can tell that something went wrong on the way. Any thread.
class CliMessages {
public:
    explicit CliMessages(std::ostream& err);
    ~CliMessages();
    CliMessages(const CliMessages&) = delete;
    CliMessages& operator=(const CliMessages&) = delete;

    // What the next messages are about ("Harbor.iso"); "" for none.
    void SetSubject(const std::string& subject);
    int Count() const;

    // A line of the command's own, in the same form.
    void Say(const std::string& text);

    // Called before each message, so that a progress line on screen can end
    // first; empty for none.
    void SetBeforeMessage(std::function<void()> before);

private:
    mutable std::mutex Lock;  // messages may come from any thread
    std::ostream& Err;
    std::string Subject;
    std::function<void()> Before;
    int Shown = 0;
};

inline constexpr const char* ProgramName = "quaylift-cli";
