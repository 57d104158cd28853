#include "cli/CliSettings.h"

#include "config/ConfigFileFormat.h"
#include "platform/fs/LocalPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

constexpr const char* DefaultConfigFile = "config.txt";

// The file's bytes, up to limit; false with the system's reason when it
// cannot be read.
bool ReadFileText(const std::string& path, std::size_t limit, std::string& text, std::string& reason)
{
    // Directories are turned away before the stream is opened, because opening one for reading can
    // succeed on some systems and would then look like an empty file.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        reason = std::strerror(EISDIR);
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        reason = std::strerror(errno != 0 ? errno : EACCES);
        return false;
    }
    text.clear();
    // The buffer starts at the full limit and is cut to what arrived: 120 bytes under a limit of
    // 4096 leave 120. A longer file is cut off at the limit without an error.
    text.resize(limit);
    in.read(text.data(), static_cast<std::streamsize>(limit));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return true;
}

// What reading a settings file came to.
enum class ConfigRead {
    Read,       // text holds its start
    Unreadable, // it cannot be opened or read (reason: the system's)
    Refused,    // it is there but not to be used (reason: why)
};

const char* FileKind(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    return "not a plain file";
}

// Why a settings file of this owner and mode is not to be used, as ssh
// refuses a config file: one of another user (root's files aside), or one
// that group or others may write, may lead the password anywhere. Empty when
// it may be used.
std::string OwnershipRefusal(const struct stat& info)
{
    if (info.st_uid != 0 && info.st_uid != ::geteuid())
        return "it belongs to another user (uid " + std::to_string(info.st_uid) +
               "), and its settings would decide where the password is sent";
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        return std::string("group or others may write it (mode ") + mode +
               "), and its settings would decide where the password is sent; make it writable by its owner only "
               "(chmod go-w)";
    }
    return {};
}

// Reads the start of a settings file through one descriptor: opened without
// waiting (a FIFO or a device must not hang the program), then checked for
// what it is before a byte is read.
ConfigRead ReadConfigText(const std::string& path, std::string& text, std::string& reason)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return ConfigRead::Unreadable;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        reason = std::strerror(errno);
        ::close(fd);
        return ConfigRead::Unreadable;
    }
    if (!S_ISREG(info.st_mode)) {
        reason = std::string("not a regular file (") + FileKind(info.st_mode) + "); not read";
        ::close(fd);
        return ConfigRead::Refused;
    }
    reason = OwnershipRefusal(info);
    if (!reason.empty()) {
        reason = "not used: " + reason;
        ::close(fd);
        return ConfigRead::Refused;
    }
    text.assign(ConfigReadLimit, '\0');
    std::size_t filled = 0;
    while (filled < text.size()) {
        const ssize_t got = ::read(fd, text.data() + filled, text.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            reason = std::strerror(errno);
            ::close(fd);
            return ConfigRead::Unreadable;
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    ::close(fd);
    text.resize(filled);
    return ConfigRead::Read;
}

// Why a gigs figure cannot be used; empty when it can.
std::string GigsRefusal(float gigs)
{
    if (std::isnan(gigs))
        return "is not a number";
    if (std::isinf(gigs))
        return "is out of range";
    if (gigs < 0.0f)
        return "is negative";
    if (gigs > GigsFigureLimit)
        return "is above " + std::to_string(static_cast<long>(GigsFigureLimit));
    return {};
}

// A password file holds the password on its first line; the line end is not
// part of it.
std::string PasswordFromFileText(const std::string& text)
{
    // "abc\r\n" gives "abc". Without a newline the whole text is the password, and spaces are
    // kept.
    std::string password = text.substr(0, text.find('\n'));
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    return password;
}

bool ReadableByOthers(const std::string& path)
{
    struct stat info {};
    // Either read bit is enough: mode 0640 counts, 0600 does not.
    return ::stat(path.c_str(), &info) == 0 && (info.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

} // namespace

SettingsOutcome ResolveSettings(const SettingsFlags& flags, const char* passwordVariable)
{
    SettingsOutcome outcome;
    XboxSettings settings;

    const bool fileGiven = !flags.ConfigFile.empty();
    const std::string file = fileGiven ? flags.ConfigFile : DefaultConfigFile;
    std::string text, reason;
    const ConfigRead read = ReadConfigText(file, text, reason);
    if (read == ConfigRead::Refused) {
        outcome.Error = file + ": " + reason;
        return outcome;
    }
    if (read == ConfigRead::Read) {
        ConfigValues values;
        int scanned = ScanConfigText(text, values);
        if (scanned == 0 && (fileGiven || !flags.Host)) {
            outcome.Error = file + " holds no settings";
            return outcome;
        }
        if (scanned == 6) {
            const std::string refusal = GigsRefusal(values.GigsAvailable);
            if (!refusal.empty()) {
                outcome.Error = file + ": the gigs figure (the line's last value) " + refusal +
                                "; give the gigs free for games on the Xbox, from 0 to " +
                                std::to_string(static_cast<long>(GigsFigureLimit));
                return outcome;
            }
        }
        settings.LocalDirectory = values.LocalDirectory;
        settings.XboxDirectory = values.XboxDirectory;
        settings.User = values.XboxLoginName;
        settings.Password = values.XboxPassword;
        settings.Address = values.XboxIP;
        if (scanned == 6)
            settings.GigsAvailable = values.GigsAvailable;
        settings.SendAsImage = values.SendAsImage;
        settings.LauncherPath = values.LauncherPath;
    } else if (fileGiven || !flags.Host) {
        outcome.Error = fileGiven ? "cannot read " + file + ": " + reason
                                  : "cannot read config.txt in the current folder (" + reason +
                                        "); give --config FILE or --host";
        return outcome;
    }

    if (flags.Host)
        settings.Address = *flags.Host;
    if (flags.User)
        settings.User = *flags.User;
    if (flags.XboxDir)
        settings.XboxDirectory = *flags.XboxDir;
    if (flags.PasswordFile) {
        std::string passwordText;
        if (!ReadFileText(*flags.PasswordFile, 4096, passwordText, reason)) {
            outcome.Error = "cannot read " + *flags.PasswordFile + ": " + reason;
            return outcome;
        }
        if (ReadableByOthers(*flags.PasswordFile))
            outcome.Warnings.push_back("warning: " + *flags.PasswordFile +
                                       " can be read by other users; make it readable by its owner only (chmod 600)");
        settings.Password = PasswordFromFileText(passwordText);
    } else if (passwordVariable != nullptr) {
        settings.Password = passwordVariable;
    }
    // The games folder loses its trailing "/" (the root stays "/").
    if (!settings.XboxDirectory.empty()) {
        settings.XboxDirectory = TrimTrailingSeparators(settings.XboxDirectory, '/');
        if (settings.XboxDirectory.empty())
            settings.XboxDirectory = "/";
    }

    if (settings.Address.empty())
        outcome.Error = "no Xbox address: give --host H[:PORT]";
    else if (settings.User.empty())
        outcome.Error = "no user name: give --user";
    else if (settings.XboxDirectory.empty())
        outcome.Error = "no games folder on the Xbox: give --xbox-dir";
    else
        outcome.Settings = std::move(settings);
    return outcome;
}
