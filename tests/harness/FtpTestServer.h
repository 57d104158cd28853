#pragma once

// Real FTP servers for tests, each on 127.0.0.1 and a free high port, each
// serving a fresh temporary folder (Root) to one user, and each ending its
// own process (by pid) when the object goes.
//
//   StandInConsole console(StandInOptions::ForConsole("a"));   // console A's quirks
//   WriteTextFile(console.Root() + "/E/Games/Harbor/default.xbe", "...");
//   config.SetXboxIP(console.Address());           // "127.0.0.1:<port>"
//   config.SetXboxDirectory(console.RemotePath("E/Games"));
//
//   ProftpdServer proftpd;                          // Debian's proftpd
//   proftpd.RemotePath("E/Games")                   // its real absolute path
//   VsftpdServer vsftpd;                            // Debian's vsftpd, anonymous login
//
//   MisbehavingOptions bad;                         // a server that misbehaves
//   bad.Fault = Misbehaviour::ListStall;            // on purpose, one fault class
//   bad.FaultPath = "/E/Games/Harbor";              // at a time (see below)
//   MisbehavingServer server(bad);
//
// Programs: /usr/bin/python3 with python3-pyftpdlib, /usr/sbin/proftpd with
// openssl, vsftpd and pure-ftpd unpacked into the checkout's .servers folder
// (tests/harness/install-deps.sh installs or unpacks them all).

#include "tests/harness/ServerProcess.h"
#include "tests/harness/TempFolder.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class FtpTestServer {
public:
    virtual ~FtpTestServer() = default;

    // The local folder the server serves; tests put files into it directly.
    const std::string& Root() const { return Files.Path(); }
    // "127.0.0.1:<port>", as XboxIP takes it.
    std::string Address() const { return "127.0.0.1:" + std::to_string(Port()); }
    uint16_t Port() const { return Process->Port(); }
    const std::string& User() const { return UserName; }
    const std::string& Password() const { return UserPassword; }
    // The path a client uses for Root() + "/" + relative ("" for Root itself).
    virtual std::string RemotePath(const std::string& relative) const = 0;
    // A short name for test output ("standin", "console-a", "proftpd").
    virtual std::string Name() const = 0;
    // Ends the server at once (SIGKILL to its processes), as a power cut would.
    void Kill() { Process->Kill(); }

protected:
    FtpTestServer();

    TempFolder State{"quaylift-ftpd"};   // logs, configuration
    TempFolder Files{"quaylift-root"};
    std::string UserName = "xbox";
    std::string UserPassword = "xbox pass";
    std::unique_ptr<ServerProcess> Process;
};

// The stand-in for a console's own server (tests/harness/standin_console.py).
struct StandInOptions {
    std::string Console;      // "", "a" or "b": all of that console's quirks
    std::string ListForm;     // "", "unix", "console-a", "console-b", "dos"
    std::string Mlsd;         // "", "full", "bare" (names only), "none" (refused)
    bool LfOnly = false;      // listing lines end in LF alone
    bool RefusePasv = false;  // PASV and EPSV answered 502
    bool RefuseEprt = false;  // EPRT answered 500 (PORT must be used)
    int MkdExists = 0;        // reply code for MKD of an existing folder (553, 521)
    bool Execute = false;     // accept "execute <path>"
    bool Intruder = false;    // a rogue peer (127.0.0.2) connects to each data port first
    std::vector<std::string> ExtraListLines; // appended as is to every LIST reply
    bool RefuseEpsv = false;  // EPSV answered 502, PASV works
    std::string PasvAddress;  // PASV replies name this address instead of the server's
    double ActiveTimeout = 0; // seconds before an active data connection is given up (421)
    bool Tvfs = false;        // FEAT lists TVFS (and no MLST), like an ls-style server
    std::string ListOptions;  // "", "refuse" (501 to "LIST -a"), "name" (550: "-a" taken for a name)
    bool RefuseRest = false;  // REST answered 502
    bool TruncateUpload = false; // STOR and APPE write from byte 0 whatever REST said (console B does)
    uint64_t DataRate = 0;    // a slow link: bursts of this many bytes about two seconds apart (0: no limit)
    std::optional<uint64_t> Avbl;      // "AVBL <path>" answered "213 <this>" (else unknown to the server)
    std::string AvblFile;              // with Avbl: the figure in this file instead, read at each AVBL, when it has one
    std::optional<uint64_t> ListFree;  // the 226 after a LIST says this free, "1.234.567.890"

    // All of one console's quirks ("a" or "b").
    static StandInOptions ForConsole(const std::string& console)
    {
        StandInOptions options;
        options.Console = console;
        return options;
    }
};

// One "execute" line the stand-in received: the folder it was sent in
// (as the client sees it, "/E/Games/Harbor") and its argument.
struct ExecutedCommand {
    std::string Folder;
    std::string Argument;
};

class StandInConsole : public FtpTestServer {
public:
    explicit StandInConsole(StandInOptions options = {});

    std::string RemotePath(const std::string& relative) const override { return "/" + relative; }
    std::string Name() const override;

    std::vector<ExecutedCommand> Executed() const;
    // Every command line the server received, in order ("PASS ***" for the password).
    std::vector<std::string> Commands() const;

private:
    StandInOptions Options;
};

// Debian's proftpd, run as the current user (tests/harness/proftpd_server.py).
class ProftpdServer : public FtpTestServer {
public:
    // storeRestart: uploads may go on from an offset (REST before STOR,
    // APPE); Debian's default refuses them.
    explicit ProftpdServer(bool storeRestart = false);

    // No chroot: the real absolute path.
    std::string RemotePath(const std::string& relative) const override
    {
        return relative.empty() ? Root() : Root() + "/" + relative;
    }
    std::string Name() const override { return "proftpd"; }
};

// The fault classes of MisbehavingServer (tests/harness/misbehaving_server.py).
enum class Misbehaviour {
    None,          // an ordinary server: Unix LIST lines, active and passive mode

    // Reply faults: they hit the reply to FaultCommand ("greeting" unless set).
    Trickle,       // a multi-line reply, one line every TrickleMs; TrickleLines lines
                   // before its last (0: it never ends)
    EndlessReply,  // a multi-line reply that never ends, lines of LineBytes (80 if 0)
    LongLines,     // the same with lines of 60 KB (61440 bytes unless LineBytes)
    EndlessLine,   // one reply line that never ends (no line end ever comes)
    Silent,        // no reply at all; the connection stays open

    // Data faults: LIST (and NLST) for listings, RETR for downloads.
    HugeListing,   // LIST sends ListingBytes (200 MiB) of well-formed lines made on
                   // the fly (LineBytes long each, if set), then 226
    ListRefused,   // LIST answered RefuseCode (550), no data connection
    ListStall,     // LIST: 150, the data connection, half the listing, then silence
    ForeignPeer,   // active mode: 127.0.0.2 connects to the client's port and sends
                   // junk, the server's own connection never comes, then 150 and 226
                   // (LIST and RETR; FaultCommand "LIST" or "RETR" narrows it)
    PortRefused,   // EPRT and PORT answered RefuseCode (500); with RefusePasv
                   // nothing can make a data connection
    Retr426,       // RETR: CutBytes of the file (half if -1), data closed, 426
    RetrDrop,      // RETR: CutBytes, then both connections close, no reply
    RetrShort,     // RETR: CutBytes (half if -1), then 226
    RetrLong,      // RETR: the file and ExtraBytes more, then 226
    LateData,      // active mode, LIST (and NLST, MLSD) and RETR: 150 and 226 first, then,
                   // LateMs later, the data connection with the whole listing or file
                   // (as through a relay that passes the control line first)
    BadNames,      // LIST adds folders named "../escape", "a/b", "a\\b", "nul<NUL>x",
                   // "" (empty), ".", ".." and 300 x "n" (or BadNames); CWD and RETR
                   // take such a name as a plain path ("../escape" of /E/Games is
                   // /E/escape), so a test can put bait there
    // Upload faults.
    DiskFull,      // STOR: the disk takes no more, in the DiskFullForm given (452 at
                   // the STOR; 452 then a reset after CutBytes; a reset after
                   // CutBytes, then 552)

    // Listing, size and connection faults. LIST faults hit the listings of
    // FaultPath (a folder; every folder without one).
    ListNegativeSizes, // LIST prints each file of 2 GiB or more with its size as a
                       // signed 32-bit number (3 GiB as -1073741824)
    ListSizes,     // LIST prints the files named in ListedSizes with that text as size
    ListOddLines,  // LIST adds each of OddLines as a line of its own
    Reply421,      // the reply to FaultCommand ("greeting" unless set; "RETR" and
                   // "LIST": the reply that ends the transfer) is a 421, and the
                   // server closes the connection
    EprtRefused,   // EPRT answered RefuseCode (500); PORT works

    // Stall faults: the server goes silent at one point and waits, up to
    // StallSeconds, for the client to give up; Events() says what it saw.
    // Once the client breaks the data connection off, the server answers
    // 426 and goes on (StallSilent: it says nothing more).
    NeverGreets,   // no greeting, ever ("connected")
    RetrStall,     // RETR: 150, CutBytes of the file (half if -1), then silence with the
                   // data connection open ("stalled RETR")
    StorStall,     // STOR (APPE): CutBytes (64 KiB if -1) are read and written, then
                   // nothing more is read ("stalled STOR")
    ListTrickle,   // LIST: the listing one byte every TrickleMs ("trickling LIST")
};

struct MisbehavingOptions {
    Misbehaviour Fault = Misbehaviour::None;
    // Reply faults: "greeting" (default) or the verb whose reply misbehaves
    // ("CWD", "USER", "LIST": the LIST's completion reply). ForeignPeer: "LIST"
    // or "RETR" only (default both).
    std::string FaultCommand;
    // Only there (virtual path, "/E/Games/Harbor"): data faults for LIST in that
    // folder or RETR of that file; reply faults while it is the current folder.
    std::string FaultPath;
    int FaultSkip = 0;   // the first N commands the fault would hit are served well
    int FaultTimes = 0;  // the fault strikes N times, then the server behaves (0: always)

    int TrickleMs = 500;
    int TrickleLines = 0;
    size_t LineBytes = 0;
    uint64_t ListingBytes = 200ull * 1024 * 1024;
    int RefuseCode = 0;          // 0: 550 for LIST, 500 for EPRT/PORT
    long long CutBytes = -1;     // -1: half the file
    long long ExtraBytes = 1000;
    int LateMs = 200;            // LateData: the data connection this long after the 226
    std::vector<std::string> BadNames; // empty: the set above (names may hold NUL)
    bool BadNamesAreFiles = false;     // listed as files of 5 bytes, not folders
    bool RefusePasv = false;     // PASV and EPSV answered 502
    std::string DiskFullForm = "reply-then-reset";  // DiskFull: "at-open", "reply-then-reset", "reset-then-reply"

    // Listing, size and connection faults.
    std::vector<std::pair<std::string, std::string>> ListedSizes; // ListSizes: file name, size text
    std::vector<std::string> OddLines;  // ListOddLines: the lines, without line ends
    // REST is taken and the next RETR goes on from there (otherwise REST is
    // an unknown command). A RETR after REST, and one of a file above
    // 16 MiB, is sent from disk as it is (the Retr* faults leave it alone),
    // so a sparse file of gigabytes costs the server no memory.
    bool Restart = false;

    double StallSeconds = 120;   // stall faults: the server's own time-out
    bool StallSilent = false;    // stall faults: no 426 once the client broke the data connection off
};

// The misbehaving server: serves Root() like an ordinary server apart from
// its one fault; paths are virtual ("/" is Root()).
class MisbehavingServer : public FtpTestServer {
public:
    explicit MisbehavingServer(MisbehavingOptions options = {});

    std::string RemotePath(const std::string& relative) const override { return "/" + relative; }
    std::string Name() const override;
    // Every command line the server received, in order ("PASS ***" for the password).
    std::vector<std::string> Commands() const;
    const MisbehavingOptions& Options() const { return Settings; }
    // What a stall fault saw, in order: "connected", "stalled RETR",
    // "stalled STOR", "trickling LIST", "data closed by client",
    // "control closed by client", "server timed out".
    std::vector<std::string> Events() const;
    // Waits until event is among Events(); false when it has not come
    // within limit (a deadline that only ends a hung test).
    bool AwaitEvent(const std::string& event, std::chrono::seconds limit = std::chrono::seconds(120)) const;

private:
    MisbehavingOptions Settings;
};

// The switch of misbehaving_server.py for a fault ("list-stall").
std::string MisbehaviourName(Misbehaviour fault);

// Debian's vsftpd, run as the current user (tests/harness/vsftpd_server.py).
// Running as the launching user allows only the anonymous login: User() is
// "anonymous" (any password). No chroot: the real absolute path.
struct VsftpdOptions {
    // Seconds the server keeps trying to open an active-mode data connection
    // before it answers 425.
    int ConnectTimeout = 60;
};

class VsftpdServer : public FtpTestServer {
public:
    explicit VsftpdServer(VsftpdOptions options = {});

    std::string RemotePath(const std::string& relative) const override
    {
        return relative.empty() ? Root() : Root() + "/" + relative;
    }
    std::string Name() const override { return "vsftpd"; }
};

// Debian's pure-ftpd with one virtual user (tests/harness/pureftpd_server.py).
// It runs only as root (it switches to the virtual user's ids); Available()
// says whether it can run here. Chrooted to Root(): paths start at "/".
class PureFtpdServer : public FtpTestServer {
public:
    PureFtpdServer();

    static bool Available();
    std::string RemotePath(const std::string& relative) const override { return "/" + relative; }
    std::string Name() const override { return "pure-ftpd"; }
};

// "standin", "console-a", "console-b", "proftpd", "vsftpd" or "pure-ftpd".
std::unique_ptr<FtpTestServer> MakeFtpTestServer(const std::string& name);

// A proxy in front of one of the servers above that breaks the link on
// purpose (tests/harness/fault_proxy.py). Every data connection crosses it,
// active or passive; a client connects to Address() instead of the server's.
//
//   ProftpdServer proftpd;
//   FaultProxyOptions faults;
//   faults.DropAfter = 300000;                  // bytes of file data
//   faults.Drops = 2;
//   faults.Drop = FaultProxyOptions::Link::Control;
//   FaultProxy proxy(proftpd, faults);
//   config.SetXboxIP(proxy.Address());
struct FaultProxyOptions {
    enum class Link { Data, Control };
    uint64_t DropAfter = 0;   // break the link once this many data bytes crossed (0: never); again after as many more
    int Drops = 1;            // this many times
    Link Drop = Link::Data;   // the data connection only, or the control connection too
    bool RefuseRest = false;  // REST answered 502 by the proxy
    bool RefuseSize = false;  // SIZE answered 502 by the proxy
    uint64_t Rate = 0;        // bytes of file data a second, all connections together (0: unlimited)
    // The control connection breaks instead of passing on this command line
    // of the client, the DropAtCount'th time it comes ("": never).
    std::string DropAt;
    int DropAtCount = 1;
};

class FaultProxy {
public:
    FaultProxy(const FtpTestServer& server, FaultProxyOptions options);

    std::string Address() const { return "127.0.0.1:" + std::to_string(Process->Port()); }
    // Every command line the client sent, in order ("PASS ***" for the password).
    std::vector<std::string> Commands() const;

private:
    TempFolder State{"quaylift-proxy"};
    std::unique_ptr<ServerProcess> Process;
};
