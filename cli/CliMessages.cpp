/*
 * Puts this object in place of the platform's message sink for its lifetime, so engine messages
 * and the command's own lines both pass through Say. One mutex guards the subject, the hook, the
 * count and the output.
 */
#include "cli/CliMessages.h"

#include "cli/NameText.h"
#include "platform/ui/MessageBox.h"

namespace {
MessageSink PreviousSink;
}

CliMessages::CliMessages(std::ostream& err) : Err(err)
{
    PreviousSink = SetMessageSink([this](const std::string& text) {
        Say(text);
        return 1;  // IDOK
    });
}

CliMessages::~CliMessages()
{
    SetMessageSink(PreviousSink);
}

void CliMessages::SetSubject(const std::string& subject)
{
    std::lock_guard<std::mutex> guard(Lock);
    Subject = subject;
}

int CliMessages::Count() const
{
    std::lock_guard<std::mutex> guard(Lock);
    return Shown;
}

void CliMessages::SetBeforeMessage(std::function<void()> before)
{
    std::lock_guard<std::mutex> guard(Lock);
    Before = std::move(before);
}

void CliMessages::Say(const std::string& text)
{
    std::lock_guard<std::mutex> guard(Lock);
    // Runs with the lock held, so the hook must not call back into this object: std::mutex is not
    // recursive.
    if (Before)
        Before();
    ++Shown;
    Err << ProgramName << ": " << (Subject.empty() ? "" : PrintableName(Subject) + ": ") << PrintableName(text)
        << std::endl;
}
