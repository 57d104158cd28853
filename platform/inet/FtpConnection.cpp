#include "platform/inet/FtpConnection.h"

#include "platform/inet/DataListener.h"
#include "platform/inet/InternetException.h"
#include "platform/inet/InternetFile.h"

#include <poll.h>

#include <algorithm>
#include <optional>

namespace {

[[noreturn]] void ThrowRefused(const FtpReply& reply)
{
    throw InternetException(InternetError::ExtendedError, reply.Text());
}

// " (a connection from 127.0.0.2 was refused)", or nothing.
std::string RefusedPeerText(const DataListener& listener)
{
    if (listener.RefusedPeers() == 0)
        return std::string();
    return " (a connection from " + listener.LastRefusedPeer().HostText() + " was refused)";
}

} // namespace

void CheckCommandArgument(const std::string& text)
{
    if (text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        throw InternetException(InternetError::InvalidParameter,
                                "The name holds a line break or a NUL character and cannot be sent to the server.");
}

FtpConnection::FtpConnection(Socket control, InternetTimeouts timeouts)
    : Control(std::move(control)), Timeouts(timeouts), Connected(std::chrono::steady_clock::now())
{
    Local = SocketAddress::LocalOf(Control.Descriptor());
    Peer = SocketAddress::PeerOf(Control.Descriptor());
}

FtpConnection::~FtpConnection()
{
    Close();
}

void FtpConnection::EnsureUsable() const
{
    if (!IsUsable())
        throw InternetException(InternetError::ConnectionAborted,
                                "The connection with the server was terminated abnormally.");
}

void FtpConnection::MarkBroken()
{
    Broken = true;
    Control.Close();
}

FtpConnection::Deadline FtpConnection::ReplyDue() const
{
    return {std::chrono::steady_clock::now() + Timeouts.Reply, Timeouts.Reply, "reply"};
}

void FtpConnection::ReceiveControl(const Deadline& due)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due.At - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !WaitFor(Control.Descriptor(), POLLIN, left)) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.3g", due.Length.count() / 1000.0);
        std::string what = due.What;
        throw InternetException(InternetError::Timeout,
                                Parser.HasPartialReply()
                                    ? "The operation timed out: the server's " + what + " was not complete within " + seconds + " s."
                                    : "The operation timed out: the server did not answer within " + std::string(seconds) + " s.");
    }
    char buffer[4096];
    size_t got = Control.ReceiveSome(buffer, sizeof buffer, std::chrono::milliseconds(0));
    if (got == 0)
        throw InternetException(InternetError::ConnectionAborted,
                                "The connection with the server was terminated abnormally (the server closed it).");
    Parser.Append(buffer, got);
}

FtpReply FtpConnection::ReadReply(const Deadline& due)
{
    EnsureUsable();
    try {
        FtpReply reply;
        while (!Parser.Next(reply))
            ReceiveControl(due);
        return reply;
    } catch (const InternetException&) {
        MarkBroken();
        throw;
    }
}

void FtpConnection::SendLine(const std::string& line)
{
    EnsureUsable();
    std::string wire = line + "\r\n";
    try {
        Control.SendAll(wire.data(), wire.size(), Timeouts.Reply);
    } catch (const InternetException&) {
        MarkBroken();
        throw;
    }
}

FtpReply FtpConnection::Exchange(const std::string& line)
{
    CheckCommandArgument(line);
    EnsureUsable();
    if (TransferOpen)
        throw InternetException(InternetError::ExtendedError, "A transfer is still open on this connection.");
    // Replies of raw commands sent earlier come first.
    if (PendingReplies > 0) {
        Deadline due = ReplyDue();
        while (PendingReplies > 0) {
            FtpReply stale = ReadReply(due);
            if (!stale.IsPreliminary())
                --PendingReplies;
        }
    }
    SendLine(line);
    // One deadline for the whole answer, preliminary replies included.
    Deadline due = ReplyDue();
    FtpReply reply = ReadReply(due);
    while (reply.IsPreliminary())
        reply = ReadReply(due);
    return reply;
}

bool FtpConnection::SimpleCommand(const std::string& verb, const std::string& argument, int expectedClass)
{
    if (argument.empty())
        return false;
    try {
        FtpReply reply = Exchange(verb + " " + argument);
        return reply.Code / 100 == expectedClass;
    } catch (const InternetException&) {
        return false;
    }
}

void FtpConnection::LogIn(const std::string& user, const std::string& password)
{
    CheckCommandArgument(user);
    CheckCommandArgument(password);

    // The greeting is due within the connect time-out.
    Deadline greetingDue{Connected + Timeouts.Connect, Timeouts.Connect, "greeting"};
    FtpReply greeting = ReadReply(greetingDue);
    while (greeting.Code == 120)
        greeting = ReadReply(greetingDue);
    if (greeting.Code != 220)
        ThrowRefused(greeting);

    FtpReply reply = Exchange("USER " + user);
    if (reply.Code == 331 || reply.Code == 332)
        reply = Exchange("PASS " + password);
    if (reply.Code != 230 && reply.Code != 202)
        throw InternetException(InternetError::IncorrectPassword, "The login was refused: " + reply.Text());

    reply = Exchange("TYPE I");
    if (!reply.IsCompletion())
        ThrowRefused(reply);

    reply = Exchange("FEAT");
    UseMlsd = reply.Code == 211 && FeaturesOfferMlsdFacts(reply.Lines);
}

bool FtpConnection::SetCurrentDirectory(const std::string& path)
{
    return SimpleCommand("CWD", path, 2);
}

bool FtpConnection::CreateDirectory(const std::string& path)
{
    return SimpleCommand("MKD", path, 2);
}

bool FtpConnection::RemoveDirectory(const std::string& path)
{
    return SimpleCommand("RMD", path, 2);
}

bool FtpConnection::Remove(const std::string& path)
{
    return SimpleCommand("DELE", path, 2);
}

bool FtpConnection::Rename(const std::string& oldName, const std::string& newName)
{
    if (newName.empty() || newName.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        return false;
    if (!SimpleCommand("RNFR", oldName, 3))
        return false;
    return SimpleCommand("RNTO", newName, 2);
}

void FtpConnection::Command(const std::string& line)
{
    CheckCommandArgument(line);
    if (line.empty())
        throw InternetException(InternetError::InvalidParameter, "An empty command cannot be sent.");
    if (TransferOpen)
        throw InternetException(InternetError::ExtendedError, "A transfer is still open on this connection.");
    SendLine(line);
    ++PendingReplies;
}

void FtpConnection::Close()
{
    if (!Control.IsOpen())
        return;
    if (!Broken && !TransferOpen) {
        try {
            SendLine("QUIT");
            // A short wait for the farewell; the server may already be gone.
            auto wait = std::min(Timeouts.Reply, std::chrono::milliseconds(2000));
            Deadline due{std::chrono::steady_clock::now() + wait, wait, "reply"};
            for (int replies = 0; replies <= PendingReplies + 1; ++replies) {
                FtpReply reply = ReadReply(due);
                if (reply.Code == 221)
                    break;
            }
        } catch (const InternetException&) {
        }
    }
    Control.Close();
    Broken = true;
}

Socket FtpConnection::OpenDataConnection(const std::string& command)
{
    CheckCommandArgument(command);
    EnsureUsable();
    DataListener listener(Local);

    FtpReply reply;
    if (!EprtRefused) {
        reply = Exchange("EPRT " + listener.EprtArgument());
        if (reply.Code == 500 || reply.Code == 501 || reply.Code == 502)
            EprtRefused = true;
        else if (!reply.IsCompletion())
            ThrowRefused(reply);
    }
    if (EprtRefused) {
        std::string argument = listener.PortArgument();
        if (argument.empty())
            ThrowRefused(reply);
        reply = Exchange("PORT " + argument);
        if (!reply.IsCompletion())
            ThrowRefused(reply);
    }

    // Exchange(command) would wait for the completion; here the
    // preliminary reply and the server's connection come in either order.
    SendLine(command);
    bool started = false;
    std::optional<FtpReply> done;
    std::optional<FtpReply> refusal;
    Socket data;
    // One time-out for the whole opening, however many strangers knock.
    auto deadline = std::chrono::steady_clock::now() + Timeouts.Reply;
    Deadline opening{deadline, Timeouts.Reply, "reply"};
    try {
        while (!(data.IsOpen() && (started || done))) {
            FtpReply next;
            if (Parser.Next(next)) {
                if (next.IsPreliminary()) {
                    started = true;
                } else if (next.IsCompletion()) {
                    // Finished already. A connection the server made is
                    // waiting in the backlog by now; none means no data.
                    done = std::move(next);
                    if (!data.IsOpen())
                        data = listener.AcceptFrom(Peer);
                    if (!data.IsOpen())
                        break;
                } else {
                    refusal = std::move(next);
                    break;
                }
                continue;
            }
            pollfd watch[2] = {{Control.Descriptor(), POLLIN, 0}, {listener.Descriptor(), POLLIN, 0}};
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            int ready = ::poll(watch, data.IsOpen() ? 1 : 2, static_cast<int>(std::max<long long>(left.count(), 0)));
            if (ready < 0)
                continue;
            if (ready == 0)
                throw InternetException(InternetError::Timeout,
                                        "The operation timed out: the server did not open the data connection" +
                                            RefusedPeerText(listener) + ".");
            if (watch[0].revents != 0)
                ReceiveControl(opening);
            if (!data.IsOpen() && watch[1].revents != 0)
                data = listener.AcceptFrom(Peer);
        }
    } catch (const InternetException&) {
        MarkBroken();
        throw;
    }
    if (refusal)
        ThrowRefused(*refusal);
    if (!data.IsOpen()) {
        // Done without a data connection. When one came from elsewhere, the
        // server's "done" is about data we never took: a failure, not an
        // empty file or folder. The replies are in step: the connection goes on.
        if (listener.RefusedPeers() > 0)
            throw InternetException(InternetError::ExtendedError,
                                    "The data connection did not come from the server" + RefusedPeerText(listener) + ".");
        return Socket();
    }
    EarlyCompletion = std::move(done);
    TransferOpen = true;
    return data;
}

void FtpConnection::FinishTransfer()
{
    TransferOpen = false;
    Deadline due = ReplyDue();
    FtpReply reply;
    if (EarlyCompletion) {
        reply = std::move(*EarlyCompletion);
        EarlyCompletion.reset();
    } else {
        reply = ReadReply(due);
    }
    while (reply.IsPreliminary())
        reply = ReadReply(due);
    if (!reply.IsCompletion())
        ThrowRefused(reply);
}

void FtpConnection::AbandonTransfer()
{
    TransferOpen = false;
    bool answered = EarlyCompletion.has_value();
    EarlyCompletion.reset();
    if (answered || !IsUsable())
        return;
    try {
        // The data connection is closed: the server ends the transfer with
        // one reply of its own (226, 426, 451...). Waiting for just that one
        // keeps the replies in step; a NOOP would not, since a server may
        // answer it while the transfer is still winding down.
        Deadline due = ReplyDue();
        FtpReply reply = ReadReply(due);
        while (reply.IsPreliminary())
            reply = ReadReply(due);
    } catch (const InternetException&) {
        MarkBroken();
    }
}

void FtpConnection::ReceiveListing(const std::string& command, ListingParser& parser)
{
    Socket data = OpenDataConnection(command);
    if (!data.IsOpen())
        return;
    char buffer[65536];
    for (;;) {
        size_t got = 0;
        try {
            got = data.ReceiveSome(buffer, sizeof buffer, Timeouts.Reply);
        } catch (const InternetException&) {
            TransferOpen = false;
            MarkBroken();
            throw;
        }
        if (got == 0)
            break;
        try {
            parser.Append(std::string_view(buffer, got));
        } catch (const InternetException&) {
            // Past the bounds of a listing: given up, as a download closed
            // early is, so the connection stays in step.
            data.Close();
            AbandonTransfer();
            throw;
        }
    }
    data.Close();
    FinishTransfer();
}

std::vector<FtpListEntry> FtpConnection::ListCurrentDirectory()
{
    if (UseMlsd) {
        ListingParser parser(ListingParser::Form::Mlsd);
        ReceiveListing("MLSD", parser);
        std::vector<FtpListEntry> entries = parser.Finish();
        if (parser.EveryLineHadFacts())
            return entries;
        // The server's MLSD lacks the facts after all: use LIST from now on.
        UseMlsd = false;
    }
    ListingParser parser(ListingParser::Form::List);
    ReceiveListing("LIST", parser);
    return parser.Finish();
}

std::unique_ptr<InternetFile> FtpConnection::OpenFile(const std::string& name, FtpAccess access)
{
    CheckCommandArgument(name);
    if (name.empty())
        throw InternetException(InternetError::InvalidParameter, "An empty file name cannot be opened.");
    Socket data = OpenDataConnection((access == FtpAccess::Read ? "RETR " : "STOR ") + name);
    if (!data.IsOpen()) {
        // The server says it is done without a data connection: nothing
        // to read, and nothing could be written.
        if (access == FtpAccess::Write)
            throw InternetException(InternetError::ExtendedError, "The server completed the upload without a data connection.");
        return std::unique_ptr<InternetFile>(new InternetFile(*this, Socket(), access, true));
    }
    return std::unique_ptr<InternetFile>(new InternetFile(*this, std::move(data), access, false));
}
