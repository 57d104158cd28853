/*
 * Builds the connection settings in layers and stops at the first error. The file's values come
 * first, single flags then overwrite them, the password is chosen apart from the rest, and a last
 * check makes sure that address, user and games folder are filled in. Errors and warnings go back
 * as text in the outcome; nothing is printed here.
 */
#include "cli/CliSettings.h"

#include "config/ConfigFileFormat.h"
#include "platform/fs/LocalPath.h"

#include <sys/stat.h>

#include <cerrno>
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
    if (ReadFileText(file, ConfigReadLimit, text, reason)) {
        ConfigValues values;
        int read = ScanConfigText(text, values);
        // With --host and no --config, a default file without settings is passed over and the
        // flags must supply the rest.
        if (read == 0 && (fileGiven || !flags.Host)) {
            outcome.Error = file + " holds no settings";
            return outcome;
        }
        settings.LocalDirectory = values.LocalDirectory;
        settings.XboxDirectory = values.XboxDirectory;
        settings.User = values.XboxLoginName;
        settings.Password = values.XboxPassword;
        settings.Address = values.XboxIP;
        // With any other count the optional stays empty, which keeps "no figure" apart from a
        // figure of 0.
        if (read == 6)
            settings.GigsAvailable = values.GigsAvailable;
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
        // An unreadable password file ends the attempt; it does not fall back to the variable or
        // to config.txt.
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
        // "/" would trim to an empty string and then fail the check below as a missing folder, so
        // it is put back. A folder that was empty from the start skips this and is reported.
        settings.XboxDirectory = TrimTrailingSeparators(settings.XboxDirectory, '/');
        if (settings.XboxDirectory.empty())
            settings.XboxDirectory = "/";
    }

    // Reports the first gap only. An empty password is let through.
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
