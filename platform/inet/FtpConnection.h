#pragma once

#include "platform/inet/FtpListing.h"
#include "platform/inet/FtpReply.h"
#include "platform/inet/InternetTimeouts.h"
#include "platform/inet/Socket.h"
#include "platform/inet/TransferBuffer.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class InternetFile;

// Read: RETR. Write: STOR (the file is created anew, or written from the
// restart offset on). Append: APPE (the bytes go after the file's end).
enum class FtpAccess { Read, Write, Append };

// A logged-in FTP control connection (made by InternetSession). Data
// connections start active: the client listens on the control connection's
// own local address, announces it with EPRT (PORT where the server refuses
// EPRT, with any 4xx or 5xx) and accepts only a connection from the server's
// own address. When no port can be opened here to listen on, the server
// refuses the announcement, cannot connect (425), or its connection has not come within
// InternetTimeouts::ActiveData (a firewall on this side), the operation is
// tried in passive mode, EPSV and then PASV, and the mode that worked is
// kept for the rest of the connection. A passive
// data connection goes only to the control connection's peer, whatever
// address a PASV reply names. Transfers are binary (TYPE I is sent at login).
//
// No argument holding CR, LF or NUL is ever sent: such a call fails before
// any traffic. After a time-out or a broken connection the object refuses
// every further command at once (false, or InternetException), so one dead
// server costs one time-out, not one per command. A 421 reply (the server
// is closing the connection), wherever it comes (the greeting, the reply to
// any command, the end of a transfer), is a broken connection: the call
// that read it throws ConnectionAborted with the server's text.
//
// Every wait (the greeting, each reply, the data connection, listings and
// transfers) also ends when a stop of the thread's waits is requested
// (StopWaits.h): InternetException with OperationCancelled. A stop while a
// reply is owed leaves the connection unusable, and no command is sent
// after it but those of the clean-up; one during a listing's data
// gives the listing up and reads its reply within the clean-up's time, and
// a transfer stopped in its data is given up with InternetFile::Abandon.
//
// One thread at a time; an InternetFile from OpenFile must be closed before
// the next command.
class FtpConnection {
public:
    ~FtpConnection();
    FtpConnection(const FtpConnection&) = delete;
    FtpConnection& operator=(const FtpConnection&) = delete;

    // CWD. True when the server made path the current folder. A CWD to the
    // folder that the command just before entered is not sent again (a
    // round trip less; nothing sent since could have changed it).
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
    // The same from byte offset on (REST offset before RETR or STOR), to go
    // on with a transfer cut short. Empty when the server does not restart
    // the transfer (it refuses REST, or the command after it): nothing was
    // transferred, the connection goes on, and the file must be sent again
    // from its start (which reports any other refusal). A server may take
    // REST and still write an upload from byte 0 (some consoles' do): check
    // the remote size afterwards. Offset 0 is OpenFile. Throws as OpenFile.
    std::unique_ptr<InternetFile> OpenFileAt(const std::string& name, FtpAccess access, uint64_t offset);

    // SIZE: the size in bytes of a file of the current folder (the type is
    // binary, so it is the size a download gives). Empty when the server
    // does not say (SIZE unknown or refused, no such file, a folder).
    // Throws InternetException only when the connection fails.
    std::optional<uint64_t> GetFileSize(const std::string& name);
    // AVBL: the bytes free where path is (the current folder when empty), as
    // some consoles' servers say it ("213 <bytes>"). Empty when the server
    // does not say. Throws InternetException only when the connection fails.
    std::optional<uint64_t> GetAvailableSpace(const std::string& path);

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
    // ListingParser (ExtendedError), or a broken connection. unreadable,
    // when given, receives the listing's lines that held no entry that
    // could be read: with any of them the entries are not the whole folder.
    std::vector<FtpListEntry> ListCurrentDirectory(UnreadableLines* unreadable = nullptr);
    // The reply that completed the last listing or file transfer ("226 ..."
    // and the lines before it); empty before the first. Some servers put
    // facts in its text (some consoles' the free space, after a LIST).
    const FtpReply& LastTransferReply() const { return TransferEnd; }

    // False once a time-out or a broken connection made it unusable.
    bool IsUsable() const { return Control.IsOpen() && !Broken; }
    // The last command line sent ("STOR name"), whatever became of it: a
    // transfer that failed or was stopped on its way tells by it whether the
    // server was asked for the file at all.
    const std::string& LastCommandSent() const { return LastLine; }

    enum class DataMode { Active, ExtendedPassive, Passive };
    // The data-connection mode in use: Active until it failed once.
    DataMode GetDataMode() const { return Mode; }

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
    // The next whole reply fed so far, if any; a 421 marks the connection
    // broken and throws, unless it answers a command whose active-mode data
    // connection never came (dataNeverCame).
    bool TakeReply(FtpReply& reply, bool dataNeverCame = false);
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
    // With restartAt > 0, "REST restartAt" goes just before the command.
    Socket OpenDataConnection(const std::string& command, uint64_t restartAt = 0);
    // REST, once the data connection is announced; false when refused.
    bool Restart(uint64_t offset);
    // One mode's attempt at it. Empty when the mode did not work out (the
    // replies are in step again); throws when the server refused command
    // itself or the connection broke.
    std::optional<Socket> OpenActiveDataConnection(const std::string& command, uint64_t restartAt);
    std::optional<Socket> OpenPassiveDataConnection(const std::string& command, DataMode mode, uint64_t restartAt);
    // The passive mode's announcement: the server's port on the peer's
    // address, or empty when the server refused it.
    std::optional<SocketAddress> EnterPassiveMode(DataMode mode);
    // A reply that is whole by deadline, or empty (the connection stays
    // usable: the reply is still owed).
    std::optional<FtpReply> ReadReplyBy(std::chrono::steady_clock::time_point deadline);
    // The next reply that is not preliminary.
    FtpReply ReadFinalReply();
    // Sends a command once the replies owed for earlier ones are read.
    void SendCommand(const std::string& line);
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
    FtpReply TransferEnd;                    // the reply that completed the last transfer
    int PendingReplies = 0;    // replies of Command not read yet
    bool Broken = false;
    bool EprtRefused = false;
    bool AwaitingGivenUpData = false; // reading the reply to a command whose data connection was given up
    DataMode Mode = DataMode::Active;
    std::string ListenerFailure; // why this operation's active mode could not even listen
    bool UseMlsd = false;
    bool ListHidden = false; // "LIST -a": the server's features show an ls-style LIST
    bool TransferOpen = false;
    std::string LastLine; // the last command line sent
    std::string EnteredFolder; // what the last command, a CWD, entered; empty after any other
    TransferBuffer Buffer; // every transfer's, one at a time
};

// Throws InternetException (InvalidParameter) when text holds CR, LF or NUL.
void CheckCommandArgument(const std::string& text);
