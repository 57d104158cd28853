#include "platform/inet/FtpConnection.h"

#include "platform/inet/DataListener.h"
#include "platform/inet/InternetException.h"
#include "platform/inet/InternetFile.h"
#include "platform/inet/PassiveReply.h"

#include <netinet/in.h>
#include <poll.h>

#include <algorithm>
#include <optional>

namespace {

// A listing larger than this is no listing a console would send.
constexpr size_t MaxListingBytes = 256u * 1024 * 1024;

[[noreturn]] void ThrowRefused(const FtpReply& reply)
{
    throw InternetException(InternetError::ExtendedError, reply.Text());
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
    : Control(std::move(control)), Timeouts(timeouts)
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

bool FtpConnection::ReceiveControl(std::chrono::milliseconds timeout)
{
    char buffer[4096];
    size_t got = Control.ReceiveSome(buffer, sizeof buffer, timeout);
    if (got == 0)
        throw InternetException(InternetError::ConnectionAborted,
                                "The connection with the server was terminated abnormally (the server closed it).");
    Parser.Append(buffer, got);
    return true;
}

FtpReply FtpConnection::ReadReply()
{
    EnsureUsable();
    try {
        FtpReply reply;
        while (!Parser.Next(reply))
            ReceiveControl(Timeouts.Reply);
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

void FtpConnection::SendCommand(const std::string& line)
{
    CheckCommandArgument(line);
    EnsureUsable();
    if (TransferOpen)
        throw InternetException(InternetError::ExtendedError, "A transfer is still open on this connection.");
    // Replies of raw commands sent earlier come first.
    while (PendingReplies > 0) {
        FtpReply stale = ReadReply();
        if (!stale.IsPreliminary())
            --PendingReplies;
    }
    SendLine(line);
}

FtpReply FtpConnection::ReadFinalReply()
{
    FtpReply reply = ReadReply();
    while (reply.IsPreliminary())
        reply = ReadReply();
    return reply;
}

std::optional<FtpReply> FtpConnection::ReadReplyBy(std::chrono::steady_clock::time_point deadline)
{
    EnsureUsable();
    try {
        FtpReply reply;
        while (!Parser.Next(reply)) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !WaitFor(Control.Descriptor(), POLLIN, left))
                return std::nullopt;
            ReceiveControl(Timeouts.Reply);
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

    FtpReply greeting = ReadReply();
    while (greeting.Code == 120)
        greeting = ReadReply();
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
            Timeouts.Reply = wait;
            for (int replies = 0; replies <= PendingReplies + 1; ++replies) {
                FtpReply reply = ReadReply();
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
    DataListener listener(Local);
    auto giveUp = [&]() -> std::optional<Socket> {
        // Whatever is still on its way is refused from now on, which ends
        // the server's attempt; its reply keeps the replies in step.
        listener.Close();
        ReadFinalReply();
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
        if (reply->Code == 500 || reply->Code == 501 || reply->Code == 502)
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
                        return Socket();
                } else {
                    refusal = std::move(next);
                    break;
                }
                continue;
            }
            auto until = data.IsOpen() ? deadline : connectionDeadline;
            pollfd watch[2] = {{Control.Descriptor(), POLLIN, 0}, {listener.Descriptor(), POLLIN, 0}};
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            int ready = ::poll(watch, data.IsOpen() ? 1 : 2, static_cast<int>(std::max<long long>(left.count(), 0)));
            if (ready < 0)
                continue;
            if (ready == 0) {
                if (!data.IsOpen())
                    return giveUp(); // nothing came through: a firewall, most likely
                throw InternetException(InternetError::Timeout,
                                        "The operation timed out: the server did not open the data connection.");
            }
            if (watch[0].revents != 0)
                ReceiveControl(Timeouts.Reply);
            if (!data.IsOpen() && watch[1].revents != 0)
                data = listener.AcceptFrom(Peer);
        }
    } catch (const InternetException&) {
        MarkBroken();
        throw;
    }
    if (refusal) {
        if (refusal->Code == 425) // "Can't open data connection"
            return std::nullopt;
        if (restartAt > 0)
            throw RestartRefused(); // REST taken, the restarted transfer not
        ThrowRefused(*refusal);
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
        reply = ReadReply();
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
    FtpReply reply;
    if (EarlyCompletion) {
        reply = std::move(*EarlyCompletion);
        EarlyCompletion.reset();
    } else {
        reply = ReadReply();
    }
    while (reply.IsPreliminary())
        reply = ReadReply();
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
        FtpReply reply = ReadReply();
        while (reply.IsPreliminary())
            reply = ReadReply();
    } catch (const InternetException&) {
        MarkBroken();
    }
}

std::string FtpConnection::ReceiveListing(const std::string& command)
{
    Socket data = OpenDataConnection(command);
    std::string listing;
    if (data.IsOpen()) {
        try {
            char buffer[65536];
            for (;;) {
                size_t got = data.ReceiveSome(buffer, sizeof buffer, Timeouts.Reply);
                if (got == 0)
                    break;
                listing.append(buffer, got);
                if (listing.size() > MaxListingBytes)
                    throw InternetException(InternetError::ConnectionAborted, "The listing is too large.");
            }
        } catch (const InternetException&) {
            TransferOpen = false;
            MarkBroken();
            throw;
        }
        data.Close();
        FinishTransfer();
    }
    return listing;
}

std::vector<FtpListEntry> FtpConnection::ListCurrentDirectory()
{
    std::vector<FtpListEntry> entries;
    if (UseMlsd) {
        std::string listing = ReceiveListing("MLSD");
        bool complete = true;
        for (const std::string& line : SplitListingLines(listing)) {
            if (auto entry = ParseMlsdLine(line))
                entries.push_back(std::move(*entry));
            else if (!MlsdLineIsSelfOrParent(line))
                complete = false;
        }
        if (complete)
            return entries;
        // The server's MLSD lacks the facts after all: use LIST from now on.
        UseMlsd = false;
        entries.clear();
    }
    if (ListHidden) {
        // ls -a: names beginning with a dot too, which such servers leave
        // out of a bare LIST. A listing without "." shows the option was
        // not understood (taken for a name, or dropped): bare LIST then.
        try {
            bool sawSelf = false;
            for (const std::string& line : SplitListingLines(ReceiveListing("LIST -a"))) {
                if (auto entry = ParseListLine(line)) {
                    if (entry->Name == "." || entry->Name == "..")
                        sawSelf = true;
                    else
                        entries.push_back(std::move(*entry));
                }
            }
            if (sawSelf)
                return entries;
        } catch (const InternetException& error) {
            if (error.m_dwError != InternetError::ExtendedError || !IsUsable())
                throw;
        }
        ListHidden = false;
        entries.clear();
    }
    std::string listing = ReceiveListing("LIST");
    for (const std::string& line : SplitListingLines(listing))
        if (auto entry = ParseListLine(line))
            entries.push_back(std::move(*entry));
    return entries;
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

std::optional<uint64_t> FtpConnection::GetFileSize(const std::string& name)
{
    CheckCommandArgument(name);
    if (name.empty())
        return std::nullopt;
    FtpReply reply = Exchange("SIZE " + name);
    if (reply.Code != 213)
        return std::nullopt;
    // "213 <size>"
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
