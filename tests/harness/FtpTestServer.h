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
// Programs: /usr/bin/python3 with python3-pyftpdlib, /usr/sbin/proftpd with
// openssl, vsftpd and pure-ftpd unpacked into the checkout's .servers folder
// (tests/harness/install-deps.sh installs or unpacks them all).

#include "tests/harness/ServerProcess.h"
#include "tests/harness/TempFolder.h"

#include <cstdint>
#include <memory>
#include <string>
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
    ProftpdServer();

    // No chroot: the real absolute path.
    std::string RemotePath(const std::string& relative) const override
    {
        return relative.empty() ? Root() : Root() + "/" + relative;
    }
    std::string Name() const override { return "proftpd"; }
};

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
