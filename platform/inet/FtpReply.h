#pragma once

#include <string>
#include <vector>

// One reply of the server: its three-digit code and every line of it, the
// code included ("226-Transfer done", "226 Bye").
struct FtpReply {
    int Code = 0;
    std::vector<std::string> Lines;

    bool IsPreliminary() const { return Code >= 100 && Code < 200; }   // 1xx
    bool IsCompletion() const { return Code >= 200 && Code < 300; }    // 2xx
    bool IsIntermediate() const { return Code >= 300 && Code < 400; }  // 3xx
    bool IsRefusal() const { return Code >= 400; }                     // 4xx, 5xx

    // The last line, as the server sent it ("550 No such file.").
    std::string LastLine() const { return Lines.empty() ? std::string() : Lines.back(); }
    // All lines, joined with line ends (for messages).
    std::string Text() const;
};

// Reads replies from a byte stream one line at a time, LF or CRLF ending
// each line. Multi-line replies ("ddd-" ... "ddd ") are gathered whole.
//
// A reply line is at most MaxLineBytes long and a whole reply at most
// MaxBytes (line ends included): far more than any server says, and little
// enough that a faulty one cannot exhaust memory.
class FtpReplyParser {
public:
    static constexpr size_t MaxLineBytes = 8 * 1024;
    static constexpr size_t MaxBytes = 64 * 1024;

    // Feeds received bytes.
    void Append(const char* data, size_t size);
    // Takes the next complete reply out of the bytes fed so far; false while
    // it is not complete. Throws InternetException (ExtendedError) on a line
    // that is no reply, a line or a reply longer than the bounds.
    bool Next(FtpReply& reply);
    // Whether part of a reply has come (bytes fed but no whole reply yet).
    bool HasPartialReply() const { return Start < Buffer.size() || !Partial.Lines.empty(); }

private:
    bool NextLine(std::string& line);

    std::string Buffer;
    size_t Start = 0; // where the bytes not taken yet begin in Buffer
    FtpReply Partial;
    size_t PartialBytes = 0;
};
