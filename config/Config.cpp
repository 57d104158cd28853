#include "config/Config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "config/ConfigFileFormat.h"
#include "platform/fs/CurrentDirectory.h"
#include "platform/ui/MessageBox.h"

namespace {

constexpr const char* ConfigFileName = "config.txt";
constexpr mode_t OwnerOnly = S_IRUSR | S_IWUSR;  // 0600: the file holds the password
constexpr mode_t AnyWrite = S_IWUSR | S_IWGRP | S_IWOTH;

// Refused: the file is not one the password may go into (another user's, or
// one whose mode cannot be made owner-only); nothing has been written.
enum class WriteResult { Written, OpenFailed, WriteFailed, Refused };

// Reads up to limit bytes of a regular file. False when it cannot be opened,
// is not a regular file (a folder, a pipe, a device) or a read fails.
bool ReadStart(const char* name, std::size_t limit, std::string& contents)
{
    // O_NONBLOCK: a pipe named config.txt must not hang the program at open.
    int fd = open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return false;
    }
    contents.assign(limit, '\0');
    std::size_t filled = 0;
    while (filled < limit) {
        ssize_t got = read(fd, contents.data() + filled, limit - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            close(fd);
            contents.clear();
            return false;
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    close(fd);
    contents.resize(filled);
    return true;
}

bool WriteAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t put = write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// A config.txt whose permission bits allow nobody to write it is read-only,
// also for a superuser, whom the system would let write it anyway.
bool IsReadOnly(const struct stat& info)
{
    return (info.st_mode & AnyWrite) == 0;
}

bool IsOurs(const struct stat& info)
{
    return info.st_uid == geteuid();
}

// Makes an open file owner-only. False when the mode cannot be set, or does
// not take (a file system without modes may accept the call and keep its own).
bool MakeOwnerOnly(int fd)
{
    struct stat info {};
    return fchmod(fd, OwnerOnly) == 0 && fstat(fd, &info) == 0 && (info.st_mode & 07777) == OwnerOnly;
}

// Writes through the existing file (or a new one): truncate, then write. Used
// where replacing the file would change what it is: a symbolic link, a file
// with several names, or a folder where no new file can be made. The file
// must be ours and become owner-only before anything is written into it.
WriteResult WriteInPlace(const char* name, const std::string& line)
{
    int fd = open(name, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, OwnerOnly);
    if (fd < 0)
        return WriteResult::OpenFailed;
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        close(fd);
        return WriteResult::OpenFailed;
    }
    if (!IsOurs(info)) {
        close(fd);
        return WriteResult::Refused;
    }
    if (!S_ISREG(info.st_mode) || IsReadOnly(info)) {
        close(fd);
        return WriteResult::OpenFailed;
    }
    if (!MakeOwnerOnly(fd)) {
        close(fd);
        return WriteResult::Refused;
    }
    bool ok = ftruncate(fd, 0) == 0 && WriteAll(fd, line);
    ok = close(fd) == 0 && ok;
    return ok ? WriteResult::Written : WriteResult::WriteFailed;
}

// Writes config.txt in the current directory. A file of another user, or the
// target of a link that belongs to another user, is left alone: the line holds
// the password. A file of our own is replaced whole: the line goes to a new
// owner-only file beside it, which is then renamed over config.txt, so that a
// write that fails part way leaves the old file as it was.
WriteResult WriteConfigText(const std::string& line)
{
    struct stat existing {};
    const bool exists = lstat(ConfigFileName, &existing) == 0;
    if (exists) {
        // What a write would reach: the file itself, or what a link leads to
        // (a link to nothing yet makes a new file of ours there).
        struct stat reached = existing;
        const bool reachable = !S_ISLNK(existing.st_mode) || stat(ConfigFileName, &reached) == 0;
        if (reachable && !IsOurs(reached))
            return WriteResult::Refused;
        if (!S_ISREG(existing.st_mode) || existing.st_nlink != 1)
            return WriteInPlace(ConfigFileName, line);
        if (IsReadOnly(existing))
            return WriteResult::OpenFailed;
        // The permission to open it for writing is what the write asks for.
        int probe = open(ConfigFileName, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (probe < 0)
            return WriteResult::OpenFailed;
        close(probe);
    }

    char temporary[] = "config.txt.XXXXXX";
    int fd = mkostemp(temporary, O_CLOEXEC);
    if (fd < 0)
        return WriteInPlace(ConfigFileName, line);  // e.g. a folder we may not add to
    bool ok = MakeOwnerOnly(fd) && WriteAll(fd, line) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temporary, ConfigFileName) == 0;
    if (!ok) {
        unlink(temporary);
        return WriteResult::WriteFailed;
    }
    return WriteResult::Written;
}

} // namespace

std::string Config::GetLocalDirectory() const
{
    std::lock_guard<std::mutex> guard(Lock);
    return LocalDirectory;
}

std::string Config::GetXboxDirectory() const
{
    std::lock_guard<std::mutex> guard(Lock);
    return XboxDirectory;
}

std::string Config::GetXboxLoginName() const
{
    std::lock_guard<std::mutex> guard(Lock);
    return XboxLoginName;
}

std::string Config::GetXboxPassword() const
{
    std::lock_guard<std::mutex> guard(Lock);
    return XboxPassword;
}

std::string Config::GetXboxIP() const
{
    std::lock_guard<std::mutex> guard(Lock);
    return XboxIP;
}

float Config::GetGigsAvailable() const
{
    std::lock_guard<std::mutex> guard(Lock);
    return GigsAvailable;
}

void Config::SetLocalDirectory(std::string value)
{
    std::lock_guard<std::mutex> guard(Lock);
    LocalDirectory = std::move(value);
}

void Config::SetXboxDirectory(std::string value)
{
    std::lock_guard<std::mutex> guard(Lock);
    XboxDirectory = std::move(value);
}

void Config::SetXboxLoginName(std::string value)
{
    std::lock_guard<std::mutex> guard(Lock);
    XboxLoginName = std::move(value);
}

void Config::SetXboxPassword(std::string value)
{
    std::lock_guard<std::mutex> guard(Lock);
    XboxPassword = std::move(value);
}

void Config::SetXboxIP(std::string value)
{
    std::lock_guard<std::mutex> guard(Lock);
    XboxIP = std::move(value);
}

void Config::SetGigsAvailable(float value)
{
    std::lock_guard<std::mutex> guard(Lock);
    GigsAvailable = value;
}

bool Config::GetSendAsImage() const
{
    std::lock_guard<std::mutex> guard(Lock);
    return SendAsImage;
}

std::string Config::GetLauncherPath() const
{
    std::lock_guard<std::mutex> guard(Lock);
    return LauncherPath;
}

void Config::SetSendAsImage(bool value)
{
    std::lock_guard<std::mutex> guard(Lock);
    SendAsImage = value;
}

void Config::SetLauncherPath(std::string value)
{
    std::lock_guard<std::mutex> guard(Lock);
    LauncherPath = std::move(value);
}

bool Config::IsLoaded() const
{
    std::lock_guard<std::mutex> guard(Lock);
    return Loaded;
}

void Config::SetExecDirectory(std::string value)
{
    std::lock_guard<std::mutex> guard(Lock);
    ExecDirectory = std::move(value);
}

std::string Config::GetExecDirectory() const
{
    std::lock_guard<std::mutex> guard(Lock);
    return ExecDirectory;
}

// Messages are shown with no lock held: the window's thread may be the one
// that shows them, and it takes both locks itself.
bool Config::ReadConfigFile()
{
    const std::string execDirectory = GetExecDirectory();
    if (execDirectory.empty())
        MessageBox("Bug, ExecDirectory not set");

    std::string contents;
    {
        std::lock_guard<std::recursive_mutex> current(CurrentDirectoryLock());
        SetCurrentDirectory(execDirectory);  // a failure leaves the current directory
        if (!ReadStart(ConfigFileName, ConfigReadLimit, contents))
            return false;
    }

    // Values the scan did not reach are left empty (gigs 0), so that after a
    // read the record holds what the file holds and nothing older.
    ConfigValues values;
    if (ScanConfigText(contents, values) == 0)
        return false;

    std::lock_guard<std::mutex> guard(Lock);
    LocalDirectory = std::move(values.LocalDirectory);
    XboxDirectory = std::move(values.XboxDirectory);
    XboxLoginName = std::move(values.XboxLoginName);
    XboxPassword = std::move(values.XboxPassword);
    XboxIP = std::move(values.XboxIP);
    GigsAvailable = values.GigsAvailable;
    SendAsImage = values.SendAsImage;
    LauncherPath = std::move(values.LauncherPath);
    Loaded = true;
    return true;
}

void Config::WriteConfigFile()
{
    ConfigValues values;
    std::string execDirectory;
    {
        std::lock_guard<std::mutex> guard(Lock);
        values = {LocalDirectory, XboxDirectory, XboxLoginName, XboxPassword, XboxIP, GigsAvailable,
                  SendAsImage, LauncherPath};
        execDirectory = ExecDirectory;
    }
    const std::string line = FormatConfigLine(values);

    WriteResult result;
    {
        std::lock_guard<std::recursive_mutex> current(CurrentDirectoryLock());
        SetCurrentDirectory(execDirectory);  // no message for an empty one here
        result = WriteConfigText(line);
    }
    if (result == WriteResult::OpenFailed)
        MessageBox("Can't open config file!");
    else if (result == WriteResult::WriteFailed || result == WriteResult::Refused)
        MessageBox("Can't write config file!");
}
