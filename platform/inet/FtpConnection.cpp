#include "platform/inet/FtpConnection.h"

#include "platform/inet/DataListener.h"
#include "platform/inet/InternetException.h"
#include "platform/inet/InternetFile.h"
#include "platform/inet/PassiveReply.h"
#include "platform/inet/StopWaits.h"

#include <netinet/in.h>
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

// The server refused REST: thrown from inside the data-connection setup up
// to OpenFileAt, which reports it with an empty result.
struct RestartRefused {};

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

bool FtpConnection::TakeReply(FtpReply& reply, bool dataNeverCame)
{
    if (!Parser.Next(reply))
        return false;
    // pyftpdlib answers an active data connection that it could not make
    // in time with "421 Active data channel timed out." and goes on: that
    // one is about the data connection, and the next mode is tried (a
    // server that did close fails that at once).
    if (reply.Code == 421 && !dataNeverCame && !AwaitingGivenUpData) {
        // "Service not available, closing control connection": whatever it
        // answers, nothing more comes on this connection.
        MarkBroken();
        throw InternetException(InternetError::ConnectionAborted, reply.Text());
    }
    return true;
}

FtpReply FtpConnection::ReadReply(const Deadline& due)
{
    EnsureUsable();
    try {
        FtpReply reply;
        while (!TakeReply(reply))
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
    // After a stop only the clean-up sends (nothing is owed then for a command never sent).
    ThrowIfStopped();
    std::string wire = line + "\r\n";
    LastLine = line;
    EnteredFolder.clear();
    try {
        Control.SendAll(wire.data(), wire.size(), Timeouts.Reply);
    } catch (const InternetException&) {
        MarkBroken();
        throw;
    }
}

void FtpConnection::SendCommand(const std::string& line)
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
}

FtpReply FtpConnection::ReadFinalReply()
{
    // One deadline for the whole answer, preliminary replies included.
    Deadline due = ReplyDue();
    FtpReply reply = ReadReply(due);
    while (reply.IsPreliminary())
        reply = ReadReply(due);
    return reply;
}

std::optional<FtpReply> FtpConnection::ReadReplyBy(std::chrono::steady_clock::time_point deadline)
{
    EnsureUsable();
    try {
        FtpReply reply;
        while (!TakeReply(reply)) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !WaitFor(Control.Descriptor(), POLLIN, left))
                return std::nullopt;
            ReceiveControl(ReplyDue()); // data are ready: no wait
        }
        return reply;
    } catch (const InternetException&) {
        MarkBroken();
        throw;
    }
}

FtpReply FtpConnection::Exchange(const std::string& line)
{
    SendCommand(line);
    return ReadFinalReply();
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
    ListHidden = reply.Code == 211 && FeaturesShowLsStyleList(reply.Lines);
}

bool FtpConnection::SetCurrentDirectory(const std::string& path)
{
    // The folder the command before entered is current still: nothing has
    // been sent since that could have changed it.
    if (!EnteredFolder.empty() && path == EnteredFolder && IsUsable())
        return true;
    const bool entered = SimpleCommand("CWD", path, 2);
    if (entered)
        EnteredFolder = path;
    return entered;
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
    // After a stop, QUIT within what is left of the clean-up's time.
    CleanUpAfterStop cleanup;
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

Socket FtpConnection::OpenDataConnection(const std::string& command, uint64_t restartAt)
{
    CheckCommandArgument(command);
    EnsureUsable();
    ListenerFailure.clear();
    // From the mode in use on: one that fails hands over to the next.
    for (DataMode mode : {DataMode::Active, DataMode::ExtendedPassive, DataMode::Passive}) {
        if (mode < Mode)
            continue;
        std::optional<Socket> data = mode == DataMode::Active ? OpenActiveDataConnection(command, restartAt)
                                                              : OpenPassiveDataConnection(command, mode, restartAt);
        if (data) {
            Mode = mode;
            return std::move(*data);
        }
    }
    if (!ListenerFailure.empty())
        throw InternetException(InternetError::CannotConnect, ListenerFailure);
    throw InternetException(InternetError::CannotConnect,
                            "The Xbox could not open a data connection to this PC. Allow incoming TCP connections from " +
                                Peer.HostText() + " (or a port range), or use a server that offers passive mode.");
}

bool FtpConnection::Restart(uint64_t offset)
{
    FtpReply reply = Exchange("REST " + std::to_string(offset));
    return reply.Code == 350;
}

std::optional<Socket> FtpConnection::OpenActiveDataConnection(const std::string& command, uint64_t restartAt)
{
    // No port to listen on here (on a machine whose ports are all taken,
    // say): nothing was sent, and passive mode may still get through.
    std::optional<DataListener> prepared;
    try {
        prepared.emplace(Local);
    } catch (const InternetException& error) {
        ListenerFailure = error.GetErrorMessage();
        return std::nullopt;
    }
    DataListener& listener = *prepared;
    auto giveUp = [&]() -> std::optional<Socket> {
        // Whatever is still on its way is refused from now on, which ends
        // the server's attempt; its reply keeps the replies in step.
        listener.Close();
        AwaitingGivenUpData = true;
        try {
            ReadFinalReply();
        } catch (const InternetException&) {
            AwaitingGivenUpData = false;
            throw;
        }
        AwaitingGivenUpData = false;
        return std::nullopt;
    };

    // Some servers connect when they get the announcement and answer it
    // only then: its reply, too, is due within the active-mode wait.
    std::optional<FtpReply> reply;
    if (!EprtRefused) {
        SendCommand("EPRT " + listener.EprtArgument());
        reply = ReadReplyBy(std::chrono::steady_clock::now() + Timeouts.ActiveData);
        if (!reply)
            return giveUp();
        while (reply->IsPreliminary())
            reply = ReadFinalReply();
        // Any refusal (a 4xx or 5xx: unknown, not for this address family,
        // not now) leaves PORT to try before passive mode.
        if (reply->IsRefusal())
            EprtRefused = true;
        else if (!reply->IsCompletion())
            return std::nullopt;
    }
    if (EprtRefused) {
        std::string argument = listener.PortArgument();
        if (argument.empty())
            return std::nullopt;
        SendCommand("PORT " + argument);
        reply = ReadReplyBy(std::chrono::steady_clock::now() + Timeouts.ActiveData);
        if (!reply)
            return giveUp();
        while (reply->IsPreliminary())
            reply = ReadFinalReply();
        if (!reply->IsCompletion())
            return std::nullopt;
    }
    if (restartAt > 0 && !Restart(restartAt))
        throw RestartRefused();

    // Exchange(command) would wait for the completion; here the
    // preliminary reply and the server's connection come in either order.
    SendLine(command);
    bool started = false;
    std::optional<FtpReply> done;
    std::optional<FtpReply> refusal;
    Socket data;
    // One time-out for the whole opening, however many strangers knock.
    auto now = std::chrono::steady_clock::now();
    auto deadline = now + Timeouts.Reply;
    auto connectionDeadline = std::min(deadline, now + Timeouts.ActiveData);
    Deadline opening{deadline, Timeouts.Reply, "reply"};
    try {
        while (!(data.IsOpen() && (started || done))) {
            FtpReply next;
            if (TakeReply(next, !data.IsOpen())) {
                if (next.IsPreliminary()) {
                    started = true;
                } else if (next.IsCompletion()) {
                    // Finished already. A server that answered without a
                    // preliminary reply sent no data. One that announced its
                    // data connection did send them: its connection is in the
                    // backlog by now, or, through a relay that passes the
                    // control line first, still on its way, and is waited for
                    // as long as any; that the reply came first never makes
                    // its data an empty listing or file. A stranger refused
                    // meanwhile took the data's place: that fails at once.
                    done = std::move(next);
                    if (!data.IsOpen())
                        data = listener.AcceptFrom(Peer);
                    if (!data.IsOpen() && (!started || listener.RefusedPeers() > 0))
                        break;
                } else {
                    refusal = std::move(next);
                    break;
                }
                continue;
            }
            auto until = data.IsOpen() ? deadline : connectionDeadline;
            pollfd watch[2] = {{Control.Descriptor(), POLLIN, 0}, {listener.Descriptor(), POLLIN, 0}};
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            int ready = PollOrStop(watch, data.IsOpen() ? 1 : 2, std::max(left, std::chrono::milliseconds(0)));
            if (ready < 0)
                continue;
            if (ready == 0) {
                if (!data.IsOpen() && done)
                    break; // the server says it sent what never came
                if (!data.IsOpen())
                    return giveUp(); // nothing came through: a firewall, most likely
                throw InternetException(InternetError::Timeout,
                                        "The operation timed out: the server did not open the data connection" +
                                            RefusedPeerText(listener) + ".");
            }
            // The server's connection before its control line: a server that
            // sends the data and then drops both connections at once still
            // has its data read (and the missing reply told after them).
            if (!data.IsOpen() && watch[1].revents != 0) {
                data = listener.AcceptFrom(Peer);
                if (data.IsOpen())
                    continue;
                if (done && listener.RefusedPeers() > 0)
                    break;
            }
            if (watch[0].revents != 0)
                ReceiveControl(opening);
        }
    } catch (const InternetException&) {
        MarkBroken();
        throw;
    }
    if (refusal) {
        // "Can't open data connection"; pyftpdlib's 421 for the same.
        if (refusal->Code == 425 || (refusal->Code == 421 && !data.IsOpen()))
            return std::nullopt;
        if (restartAt > 0)
            throw RestartRefused(); // REST taken, the restarted transfer not
        ThrowRefused(*refusal);
    }
    if (!data.IsOpen()) {
        // Done without a data connection. When one came from elsewhere, the
        // server's "done" is about data we never took: a failure, not an
        // empty file or folder. The replies are in step: the connection goes on.
        if (listener.RefusedPeers() > 0)
            throw InternetException(InternetError::ExtendedError,
                                    "The data connection did not come from the server" + RefusedPeerText(listener) + ".");
        // One announced by a preliminary reply and then never made: the
        // server's "done" is about data that never came.
        if (started)
            throw InternetException(InternetError::ExtendedError,
                                    "The server reported the transfer complete, but its data connection never came.");
        return Socket();
    }
    EarlyCompletion = std::move(done);
    TransferOpen = true;
    return data;
}

std::optional<SocketAddress> FtpConnection::EnterPassiveMode(DataMode mode)
{
    FtpReply reply = Exchange(mode == DataMode::ExtendedPassive ? "EPSV" : "PASV");
    std::optional<uint16_t> port;
    if (mode == DataMode::ExtendedPassive && reply.Code == 229)
        port = ExtendedPassivePort(reply.LastLine());
    else if (mode == DataMode::Passive && reply.Code == 227)
        port = PassivePort(reply.LastLine());
    if (!port)
        return std::nullopt;
    // The server's own address, never the one a PASV reply names.
    SocketAddress address = Peer;
    if (address.Family() == AF_INET)
        reinterpret_cast<sockaddr_in&>(address.Storage).sin_port = htons(*port);
    else if (address.Family() == AF_INET6)
        reinterpret_cast<sockaddr_in6&>(address.Storage).sin6_port = htons(*port);
    else
        return std::nullopt;
    return address;
}

std::optional<Socket> FtpConnection::OpenPassiveDataConnection(const std::string& command, DataMode mode,
                                                               uint64_t restartAt)
{
    std::optional<SocketAddress> address = EnterPassiveMode(mode);
    if (!address)
        return std::nullopt;
    Socket data;
    try {
        data = Socket::Connect(*address, Timeouts.Connect);
    } catch (const InternetException&) {
        return std::nullopt;
    }
    data.UseLargeBuffers();
    if (restartAt > 0 && !Restart(restartAt))
        throw RestartRefused();
    FtpReply reply;
    try {
        SendLine(command);
        reply = ReadReply(ReplyDue());
    } catch (const InternetException&) {
        MarkBroken();
        throw;
    }
    if (reply.IsCompletion()) {
        // Finished already: the data wait in the socket.
        EarlyCompletion = std::move(reply);
    } else if (!reply.IsPreliminary()) {
        if (reply.Code == 425)
            return std::nullopt;
        if (restartAt > 0)
            throw RestartRefused();
        ThrowRefused(reply);
    }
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
    TransferEnd = std::move(reply);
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
    TransferEnd = FtpReply();
    Socket data = OpenDataConnection(command);
    if (!data.IsOpen())
        return;
    char buffer[65536];
    for (;;) {
        size_t got = 0;
        try {
            got = data.ReceiveSome(buffer, sizeof buffer, Timeouts.Reply);
        } catch (const InternetException& error) {
            if (IsStop(error)) {
                // Given up: the server ends the listing with a reply, read
                // within the clean-up's time so the connection stays in step.
                data.Close();
                CleanUpAfterStop cleanup;
                AbandonTransfer();
                throw;
            }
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

std::vector<FtpListEntry> FtpConnection::ListCurrentDirectory(UnreadableLines* unreadable)
{
    auto finish = [unreadable](ListingParser& parser) {
        std::vector<FtpListEntry> entries = parser.Finish();
        if (unreadable != nullptr)
            *unreadable = parser.Unreadable();
        return entries;
    };
    if (UseMlsd) {
        ListingParser parser(ListingParser::Form::Mlsd);
        ReceiveListing("MLSD", parser);
        std::vector<FtpListEntry> entries = finish(parser);
        if (parser.EveryLineHadFacts())
            return entries;
        // The server's MLSD lacks the facts after all: use LIST from now on.
        UseMlsd = false;
    }
    if (ListHidden) {
        // ls -a: names beginning with a dot too, which such servers leave
        // out of a bare LIST. A listing without "." shows the option was
        // not understood (taken for a name, or dropped): bare LIST then.
        try {
            ListingParser parser(ListingParser::Form::List);
            ReceiveListing("LIST -a", parser);
            std::vector<FtpListEntry> entries = finish(parser);
            auto selfOrParent = [](const FtpListEntry& entry) { return entry.Name == "." || entry.Name == ".."; };
            if (std::any_of(entries.begin(), entries.end(), selfOrParent)) {
                entries.erase(std::remove_if(entries.begin(), entries.end(), selfOrParent), entries.end());
                return entries;
            }
        } catch (const InternetException& error) {
            if (error.m_dwError != InternetError::ExtendedError || !IsUsable())
                throw;
        }
        ListHidden = false;
    }
    ListingParser parser(ListingParser::Form::List);
    ReceiveListing("LIST", parser);
    return finish(parser);
}

std::unique_ptr<InternetFile> FtpConnection::OpenFile(const std::string& name, FtpAccess access)
{
    return OpenFileAt(name, access, 0);
}

std::unique_ptr<InternetFile> FtpConnection::OpenFileAt(const std::string& name, FtpAccess access, uint64_t offset)
{
    CheckCommandArgument(name);
    if (name.empty())
        throw InternetException(InternetError::InvalidParameter, "An empty file name cannot be opened.");
    if (access == FtpAccess::Append)
        offset = 0;
    const char* verb = access == FtpAccess::Read ? "RETR " : access == FtpAccess::Write ? "STOR " : "APPE ";
    Socket data;
    try {
        data = OpenDataConnection(verb + name, offset);
    } catch (const RestartRefused&) {
        return nullptr;
    }
    if (!data.IsOpen()) {
        // The server says it is done without a data connection: nothing
        // to read, and nothing could be written.
        if (access != FtpAccess::Read)
            throw InternetException(InternetError::ExtendedError, "The server completed the upload without a data connection.");
        return std::unique_ptr<InternetFile>(new InternetFile(*this, Socket(), access, true));
    }
    return std::unique_ptr<InternetFile>(new InternetFile(*this, std::move(data), access, false));
}

namespace {

// "213 <number>": the number, when the line holds nothing else.
std::optional<uint64_t> NumberOf213(const FtpReply& reply)
{
    if (reply.Code != 213)
        return std::nullopt;
    std::string line = reply.LastLine();
    size_t start = line.find_first_not_of(' ', 3);
    if (start == std::string::npos)
        return std::nullopt;
    size_t end = line.find_first_not_of("0123456789", start);
    std::string digits = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (digits.empty() || digits.size() > 19 || (end != std::string::npos && line.find_first_not_of(" \r", end) != std::string::npos))
        return std::nullopt;
    return std::stoull(digits);
}

} // namespace

std::optional<uint64_t> FtpConnection::GetFileSize(const std::string& name)
{
    CheckCommandArgument(name);
    if (name.empty())
        return std::nullopt;
    return NumberOf213(Exchange("SIZE " + name));
}

std::optional<uint64_t> FtpConnection::GetAvailableSpace(const std::string& path)
{
    CheckCommandArgument(path);
    return NumberOf213(Exchange(path.empty() ? std::string("AVBL") : "AVBL " + path));
}
