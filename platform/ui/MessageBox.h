#pragma once

#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

// Every message the program shows goes through MessageBox. It has one OK
// button and returns IDOK. It may be called from any thread: a message from a
// copy worker is shown by the window's thread while the worker waits.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// The button sets of a message box.
inline constexpr unsigned MB_OK = 0x0;
inline constexpr unsigned MB_YESNO = 0x4;

int MessageBox(const std::string& text);
// With MB_YESNO a question: IDYES or IDNO. With nobody to ask (no question
// sink installed) the answer is IDNO, so nothing is done on a guess.
int MessageBox(const std::string& text, unsigned type);

// A question with two buttons the caller names ("Copy anyway", "Cancel"):
// IDYES for the first, IDNO for the second (also Esc and the close box). It
// goes to the named-question sink, or, without one, to the question sink as
// an MB_YESNO question (so a test's recorder answers it as it answers the
// others); with neither, the answer is IDNO.
int MessageBox(const std::string& text, const std::string& yesButton, const std::string& noButton);

// A question with any number of buttons the caller names, and a check box
// ("Do the same for ...") when forAllText is not empty: the index of the
// button chosen (the last one for Esc and the close box), and in *forAll
// whether the box was checked. It goes to the choice sink, or, without one,
// to the named-question sink with the first and the last button (IDYES the
// first, IDNO the last; the box unchecked), so a recorder answers it as it
// answers the others.
int MessageBoxChoice(const std::string& text, const std::vector<std::string>& buttons,
                     const std::string& forAllText = {}, bool* forAll = nullptr);

// Where messages go. The GUI installs a sink that shows a real message box;
// tests install one that records the text. A sink may be called from any
// thread.
using MessageSink = std::function<int(const std::string& text)>;

// Installs a sink and returns the one it replaces. An empty sink restores the
// default, which writes the text to standard error.
MessageSink SetMessageSink(MessageSink sink);

// Where questions go (message boxes with more than an OK button). Returns
// the answer, IDYES or IDNO for MB_YESNO.
using QuestionSink = std::function<int(const std::string& text, unsigned type)>;
QuestionSink SetQuestionSink(QuestionSink sink);

// Drops the messages and questions of the calling thread once stop is
// requested (a message is answered IDOK, a question IDNO): for a worker whose
// result nobody waits for any more. An empty token lets everything through.
void SilenceThreadMessagesWhen(std::stop_token stop);
// While it lives, the calling thread's messages and questions are dropped
// without a word (a message answered IDOK, a question IDNO): for a reader
// that opens a file only to learn what it holds, and for which a file it
// cannot read is a fact, not news for the user. Nests.
class QuietThreadMessages {
public:
    QuietThreadMessages();
    ~QuietThreadMessages();
    QuietThreadMessages(const QuietThreadMessages&) = delete;
    QuietThreadMessages& operator=(const QuietThreadMessages&) = delete;

private:
    bool WasQuiet;
};

// Where questions with named buttons go (the GUI's shows the names).
using NamedQuestionSink =
    std::function<int(const std::string& text, const std::string& yesButton, const std::string& noButton)>;
NamedQuestionSink SetNamedQuestionSink(NamedQuestionSink sink);
// Where questions of MessageBoxChoice go (the GUI's shows every button).
using ChoiceSink = std::function<int(const std::string& text, const std::vector<std::string>& buttons,
                                     const std::string& forAllText, bool* forAll)>;
ChoiceSink SetChoiceSink(ChoiceSink sink);

// Records every message while it lives (answering OK) and every question
// (answering with Answer, IDYES unless set), and puts the previous sinks back
// when it goes. For tests.
class MessageRecorder {
public:
    MessageRecorder();
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    std::vector<std::string> Texts() const;
    std::vector<std::string> Questions() const;
    void Clear();
    // The answer to every later question.
    void Answer(int answer);

private:
    mutable std::mutex lock_;
    std::vector<std::string> texts_;
    std::vector<std::string> questions_;
    int answer_ = IDYES;
    MessageSink previous_;
    QuestionSink previousQuestions_;
};
