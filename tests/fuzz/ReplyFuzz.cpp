// libFuzzer target of the reply parser: the input as the bytes of a control
// connection, fed whole and fed in pieces. Besides crashes and runaway
// memory it checks that every reply is well formed and within the bounds,
// and that the pieces make no difference.
#include "platform/inet/FtpReply.h"
#include "platform/inet/InternetException.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// Replies keeps what was read before a failure, so two failed runs can still be compared reply by
// reply.
struct Outcome {
    std::vector<FtpReply> Replies;
    bool Failed = false;
};

// Takes out all complete replies after each piece, before the next goes in. The piece must be at
// least 1, or the loop would never advance.
Outcome Parse(const uint8_t* data, size_t size, size_t piece)
{
    Outcome outcome;
    FtpReplyParser parser;
    try {
        for (size_t at = 0; at < size; at += piece) {
            size_t count = std::min(piece, size - at);
            parser.Append(reinterpret_cast<const char*>(data + at), count);
            FtpReply reply;
            while (parser.Next(reply))
                outcome.Replies.push_back(std::move(reply));
        }
    } catch (const InternetException&) {
        outcome.Failed = true;
    }
    return outcome;
}

void CheckReply(const FtpReply& reply)
{
    Check(reply.Code >= 0 && reply.Code <= 999, "a three-digit code");
    Check(!reply.Lines.empty(), "a reply has lines");
    size_t bytes = 0;
    for (const std::string& line : reply.Lines) {
        Check(line.size() <= FtpReplyParser::MaxLineBytes, "lines within the bound");
        Check(line.find('\n') == std::string::npos, "no line end inside a line");
        // The extra 1 counts the line end that was taken off.
        bytes += line.size() + 1;
    }
    // The bound leaves room for one more full line and its ending on top of MaxBytes.
    Check(bytes <= FtpReplyParser::MaxBytes + FtpReplyParser::MaxLineBytes + 2, "a reply within the bound");
    const std::string& first = reply.Lines.front();
    const std::string& last = reply.Lines.back();
    // The length is tested first; stoi throws on text that is no number, which stops the fuzzer as
    // well.
    Check(first.size() >= 3 && std::stoi(first.substr(0, 3)) == reply.Code, "the first line starts with the code");
    // "226" and "226 Done" end a reply, "226-Done" doesn't. A last line under three characters
    // already fails the compare, so last[3] isn't reached.
    Check(last.compare(0, 3, first, 0, 3) == 0 && (last.size() == 3 || last[3] == ' '), "the last line ends the reply");
    Check(reply.Lines.size() == 1 || first[3] == '-', "only a multi-line reply has more lines");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // Pieces are 1 to 97 bytes long; this byte isn't part of the parsed stream.
    const size_t piece = 1 + data[0] % 97;
    // A piece of size is one more than the stream's length, so everything goes in with a single
    // Append, and it stays above 0 for an empty stream.
    Outcome whole = Parse(data + 1, size - 1, size);
    Outcome pieces = Parse(data + 1, size - 1, piece);
    for (const FtpReply& reply : whole.Replies)
        CheckReply(reply);
    Check(whole.Failed == pieces.Failed, "the same verdict in pieces");
    // Must hold before the loop below, which indexes both lists with the same i.
    Check(whole.Replies.size() == pieces.Replies.size(), "the same replies in pieces");
    for (size_t i = 0; i < whole.Replies.size(); ++i)
        Check(whole.Replies[i].Code == pieces.Replies[i].Code && whole.Replies[i].Lines == pieces.Replies[i].Lines,
              "the same replies in pieces");
    return 0;
}
