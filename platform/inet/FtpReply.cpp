/*
 * Cuts the control connection's bytes into lines and the lines into replies. Append adds bytes as
 * they arrive; Next takes out one complete reply per call and returns false when more bytes are
 * needed, keeping a half-received reply in Partial. Start marks how far Buffer has been read. A
 * first line without a reply code, or a line or multi-line reply past its bound, throws
 * ExtendedError.
 */
#include "platform/inet/FtpReply.h"

#include "platform/inet/InternetException.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool StartsWithCode(const std::string& line)
{
    // A bare "220" is accepted, "2200 x" is not. The size test comes first so that the indexes are
    // valid.
    return line.size() >= 3 && IsDigit(line[0]) && IsDigit(line[1]) && IsDigit(line[2]) &&
           (line.size() == 3 || line[3] == ' ' || line[3] == '-');
}

[[noreturn]] void ThrowBadReply(const std::string& line)
{
    throw InternetException(InternetError::ExtendedError, "The server sent a reply that is not FTP: " + line.substr(0, 200));
}

[[noreturn]] void ThrowLongLine()
{
    throw InternetException(InternetError::ExtendedError,
                            "The server's reply holds a line longer than " + std::to_string(FtpReplyParser::MaxLineBytes) +
                                " bytes.");
}

[[noreturn]] void ThrowLongReply(const std::string& firstLine)
{
    throw InternetException(InternetError::ExtendedError, "The server's reply is longer than " +
                                                              std::to_string(FtpReplyParser::MaxBytes) +
                                                              " bytes: " + firstLine.substr(0, 200));
}

} // namespace

std::string FtpReply::Text() const
{
    std::string text;
    for (const std::string& line : Lines) {
        if (!text.empty())
            text += '\n';
        text += line;
    }
    return text;
}

void FtpReplyParser::Append(const char* data, size_t size)
{
    // Lines taken are dropped here, once per feed, not once per line.
    Buffer.erase(0, Start);
    Start = 0;
    Buffer.append(data, size);
}

bool FtpReplyParser::NextLine(std::string& line)
{
    size_t end = Buffer.find('\n', Start);
    if (end == std::string::npos) {
        // An unfinished line is measured too, so a server that never sends LF fails here instead
        // of filling Buffer.
        if (Buffer.size() - Start > MaxLineBytes)
            ThrowLongLine();
        return false;
    }
    size_t length = end - Start;
    if (length > MaxLineBytes)
        ThrowLongLine();
    line.assign(Buffer, Start, length);
    Start = end + 1;
    PartialBytes += length + 1;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

bool FtpReplyParser::Next(FtpReply& reply)
{
    std::string line;
    while (NextLine(line)) {
        if (Partial.Lines.empty()) {
            if (!StartsWithCode(line))
                ThrowBadReply(line);
            Partial.Code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
            Partial.Lines.push_back(line);
            // A blank after the code, or nothing, makes the reply complete; "-" opens a multi-line
            // one.
            if (line.size() == 3 || line[3] == ' ') {
                reply = std::move(Partial);
                // Empty Lines tell the loop that the next line starts a new reply, and a
                // moved-from object does not promise that.
                Partial = FtpReply{};
                PartialBytes = 0;
                return true;
            }
            continue;
        }
        // Inside a multi-line reply: it ends with the same code and a blank.
        if (PartialBytes > MaxBytes)
            ThrowLongReply(Partial.Lines.front());
        Partial.Lines.push_back(line);
        // After "220-Hi", the lines "230 x" and "220-more" are kept as text, and "220 Ready" ends
        // the reply.
        if (line.size() >= 4 && line.compare(0, 3, Partial.Lines.front(), 0, 3) == 0 && line[3] == ' ') {
            reply = std::move(Partial);
            Partial = FtpReply{};
            PartialBytes = 0;
            return true;
        }
    }
    return false;
}
