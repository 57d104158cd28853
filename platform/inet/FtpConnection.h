#pragma once

#include "platform/inet/FtpListing.h"
#include "platform/inet/FtpReply.h"
#include "platform/inet/InternetTimeouts.h"
#include "platform/inet/Socket.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class InternetFile;

enum class FtpAccess { Read, Write };

// A logged-in FTP control connection (made by InternetSession). All data
// connections are active: the client listens on the control connection's
// own local address, announces it with EPRT (PORT where the server knows no
// EPRT) and accepts only a connection from the server's own address.
// Transfers are binary (TYPE I is sent at login).
//
// No argument holding CR, LF or NUL is ever sent: such a call fails before
// any traffic. After a time-out or a broken connection the object refuses
// every further command at once (false, or InternetException), so one dead
// server costs one time-out, not one per command.
//
// One thread at a time; an InternetFile from OpenFile must be closed before
// the next command.
class FtpConnection {
public:
    ~FtpConnection();
    FtpConnection(const FtpConnection&) = delete;
    FtpConnection& operator=(const FtpConnection&) = delete;

    // CWD. True when the server made path the current folder.
    bool SetCurrentDirectory(const std::string& path);
    // MKD. True when the folder was created (false when it existed already,
    // whatever code the server uses for that).
    bool CreateDirectory(const std::string& path);
    // RMD.
    bool RemoveDirectory(const std::string& path);
    // DELE.
    bool Remove(const std::string& path);
    // RNFR and RNTO.
    bool Rename(const std::string& oldName, const std::string& newName);

    // RETR or STOR of name, relative to the current folder. Throws
    // InternetException when refused (ExtendedError with the server's
    // reply), when the connection fails, or when the data connection came
    // from another address than the server's and the server then claimed
    // the transfer done (ExtendedError).
    std::unique_ptr<InternetFile> OpenFile(const std::string& name, FtpAccess access);

    // Sends one raw command line unchanged and does not wait for its reply
    // (the reply is read and dropped before the next command or at Close).
    // Throws InternetException when the line cannot be sent.
    void Command(const std::string& line);

    // QUIT, then closes the control connection. Never throws.
    void Close();

    // The entries of the current folder (MLSD where the server's features
    // promise its facts, LIST otherwise), in the server's order. An empty
    // folder gives no entries; a listing that fails throws InternetException:
    // refused (ExtendedError with the server's reply, also for a refused
    // EPRT/PORT), stalled (Timeout), a data connection from another address
    // than the server's (ExtendedError), larger than the bounds of
    // ListingParser (ExtendedError), or a broken connection.
    std::vector<FtpListEntry> ListCurrentDirectory();

    // False once a time-out or a broken connection made it unusable.
    bool IsUsable() const { return Control.IsOpen() && !Broken; }

private:
    friend class InternetSession;
    friend class InternetFile;

    FtpConnection(Socket control, InternetTimeouts timeouts);
    void LogIn(const std::string& user, const std::string& password);

    // When a reply is due: every reply (the greeting included) must be whole
    // by then, however slowly its lines come.
    struct Deadline {
        std::chrono::steady_clock::time_point At;
        std::chrono::milliseconds Length;
        const char* What; // "reply", "greeting"
    };
    Deadline ReplyDue() const;

    // The one place that reads replies.
    FtpReply ReadReply(const Deadline& due);
    // Feeds what the control connection has ready; throws Timeout when
    // nothing came before the deadline.
    void ReceiveControl(const Deadline& due);
    void SendLine(const std::string& line);
    FtpReply Exchange(const std::string& line);
    // A command whose only outcome is yes or no.
    bool SimpleCommand(const std::string& verb, const std::string& argument, int expectedClass);

    // Makes a data connection for command (RETR, STOR, LIST, MLSD): the
    // announcement, the command, its preliminary reply and the server's
    // connection. An empty socket when the server completed the command
    // without one.
    Socket OpenDataConnection(const std::string& command);
    // The completion reply of a transfer whose data connection is closed.
    void FinishTransfer();
    // After a transfer given up half-way: reads the reply that ends it, so
    // that the next command reads its own.
    void AbandonTransfer();
    // The listing that command sends over a data connection, into parser.
    void ReceiveListing(const std::string& command, ListingParser& parser);

    void EnsureUsable() const;
    void MarkBroken();

    Socket Control;
    SocketAddress Local;
    SocketAddress Peer;
    InternetTimeouts Timeouts;
    std::chrono::steady_clock::time_point Connected; // when the control connection was made
    FtpReplyParser Parser;
    std::optional<FtpReply> EarlyCompletion; // a transfer's 2xx that came before its data were read
    int PendingReplies = 0;    // replies of Command not read yet
    bool Broken = false;
    bool EprtRefused = false;
    bool UseMlsd = false;
    bool TransferOpen = false;
};

// Throws InternetException (InvalidParameter) when text holds CR, LF or NUL.
void CheckCommandArgument(const std::string& text);
