/*
 * Routes messages and questions to replaceable callbacks, one slot for each kind, all guarded by
 * one mutex. A call first checks whether its thread is silenced, then copies the callback under
 * the mutex and runs the copy outside it. Without a callback, a choice falls back to a named
 * question, that to a yes/no question, and that to standard error with the answer no.
 */
#include "platform/ui/MessageBox.h"

#include <cstdio>
#include <mutex>

namespace {

// A local static is built on first use, so a sink can be installed even while other globals are
// still being initialised.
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

QuestionSink& Questions()
{
    static QuestionSink sink;
    return sink;
}

// Each thread has its own pair, so silencing one worker leaves the others alone. A default token
// never reports a stop.
thread_local std::stop_token ThreadSilence;
thread_local bool ThreadQuiet = false;

bool Silenced(const std::string& text)
{
    // Checked before the token, so a quiet thread leaves no line on standard error either.
    if (ThreadQuiet)
        return true;
    if (!ThreadSilence.stop_requested())
        return false;
    std::fprintf(stderr, "quaylift: %s (not shown: nobody waits for it)\n", text.c_str());
    return true;
}

NamedQuestionSink& NamedQuestions()
{
    static NamedQuestionSink sink;
    return sink;
}

ChoiceSink& Choices()
{
    static ChoiceSink sink;
    return sink;
}

} // namespace

void SilenceThreadMessagesWhen(std::stop_token stop)
{
    ThreadSilence = std::move(stop);
}

// Remembers the earlier state, so the end of an inner object leaves the thread quiet until the
// outer one ends. Both ends must run on the same thread, as the flag belongs to it.
QuietThreadMessages::QuietThreadMessages() : WasQuiet(ThreadQuiet)
{
    ThreadQuiet = true;
}

QuietThreadMessages::~QuietThreadMessages()
{
    ThreadQuiet = WasQuiet;
}

int MessageBox(const std::string& text)
{
    if (Silenced(text))
        return IDOK;
    MessageSink sink;
    {
        // Held only for the copy. Holding it during the call would block other threads' messages
        // until this one is answered, and a sink that installs another would lock up.
        std::lock_guard<std::mutex> guard(SinkLock());
        sink = Sink();
    }
    if (sink)
        return sink(text);
    std::fprintf(stderr, "quaylift: %s\n", text.c_str());
    return IDOK;
}

int MessageBox(const std::string& text, unsigned type)
{
    if (type == MB_OK)
        return MessageBox(text);
    if (Silenced(text))
        return IDNO;
    QuestionSink sink;
    {
        std::lock_guard<std::mutex> guard(SinkLock());
        sink = Questions();
    }
    if (sink)
        return sink(text, type);
    std::fprintf(stderr, "quaylift: %s (nobody to answer: no)\n", text.c_str());
    return IDNO;
}

int MessageBox(const std::string& text, const std::string& yesButton, const std::string& noButton)
{
    if (Silenced(text))
        return IDNO;
    NamedQuestionSink sink;
    {
        std::lock_guard<std::mutex> guard(SinkLock());
        sink = NamedQuestions();
    }
    if (sink)
        return sink(text, yesButton, noButton);
    // The button names are lost here; only the text and the answer carry over.
    return MessageBox(text, MB_YESNO);
}

int MessageBoxChoice(const std::string& text, const std::vector<std::string>& buttons,
                     const std::string& forAllText, bool* forAll)
{
    // Set first, because the fallback paths below never touch it.
    if (forAll != nullptr)
        *forAll = false;
    if (buttons.empty()) {
        MessageBox(text);
        return 0;
    }
    const int last = static_cast<int>(buttons.size()) - 1;
    ChoiceSink sink;
    {
        std::lock_guard<std::mutex> guard(SinkLock());
        sink = Choices();
    }
    if (sink && !Silenced(text)) {
        const int chosen = sink(text, buttons, forAllText, forAll);
        // An index outside the buttons counts as the last one: with three buttons, -1 and 3 both
        // give 2.
        return chosen >= 0 && chosen <= last ? chosen : last;
    }
    // Only the two outer buttons can be chosen this way. With three buttons, IDYES gives 0 and any
    // other answer 2.
    return MessageBox(text, buttons.front(), buttons.back()) == IDYES ? 0 : last;
}

ChoiceSink SetChoiceSink(ChoiceSink sink)
{
    std::lock_guard<std::mutex> guard(SinkLock());
    ChoiceSink previous = std::move(Choices());
    Choices() = std::move(sink);
    return previous;
}

NamedQuestionSink SetNamedQuestionSink(NamedQuestionSink sink)
{
    std::lock_guard<std::mutex> guard(SinkLock());
    NamedQuestionSink previous = std::move(NamedQuestions());
    NamedQuestions() = std::move(sink);
    return previous;
}

QuestionSink SetQuestionSink(QuestionSink sink)
{
    std::lock_guard<std::mutex> guard(SinkLock());
    QuestionSink previous = std::move(Questions());
    Questions() = std::move(sink);
    return previous;
}

// Does not wait for calls under way: a thread that has already copied the old sink may still run
// it, so what it captures must live that long.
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
    // Named questions and choices arrive here too, but only while no sink of their own is
    // installed, as the recorder does not replace those.
    previousQuestions_ = SetQuestionSink([this](const std::string& text, unsigned) {
        std::lock_guard<std::mutex> guard(lock_);
        questions_.push_back(text);
        return answer_;
    });
}

// Puts back what was there at construction, so nested recorders must end in reverse order.
MessageRecorder::~MessageRecorder()
{
    SetQuestionSink(std::move(previousQuestions_));
    SetMessageSink(std::move(previous_));
}

std::vector<std::string> MessageRecorder::Questions() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return questions_;
}

void MessageRecorder::Answer(int answer)
{
    std::lock_guard<std::mutex> guard(lock_);
    answer_ = answer;
}

std::vector<std::string> MessageRecorder::Texts() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return texts_;
}

// Forgets the recorded texts but keeps the answer set by Answer.
void MessageRecorder::Clear()
{
    std::lock_guard<std::mutex> guard(lock_);
    texts_.clear();
    questions_.clear();
}
