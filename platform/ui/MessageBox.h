#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

// Every message the program shows goes through MessageBox. It has one OK
// button and returns IDOK. It may be called from any thread: a message from a
// copy worker is shown by the window's thread while the worker waits.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

int MessageBox(const std::string& text);

// Where messages go. The GUI installs a sink that shows a real message box;
// tests install one that records the text. A sink may be called from any
// thread.
using MessageSink = std::function<int(const std::string& text)>;

// Installs a sink and returns the one it replaces. An empty sink restores the
// default, which writes the text to standard error.
MessageSink SetMessageSink(MessageSink sink);

// Records every message while it lives (answering OK), and puts the previous
// sink back when it goes. For tests.
class MessageRecorder {
public:
    MessageRecorder();
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    std::vector<std::string> Texts() const;
    void Clear();

private:
    mutable std::mutex lock_;
    std::vector<std::string> texts_;
    MessageSink previous_;
};
