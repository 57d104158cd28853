#pragma once

#include <optional>
#include <string>
#include <vector>

#include "copyjob/XboxGames.h"

// The most gigs config.txt's figure may give for games on the Xbox: far more
// than any disk holds, and small enough that the figure in bytes is exact in
// 64 bits. A figure that is no finite number from 0 to this is refused; the
// engine's reckoning trusts no figure beyond it either.
inline constexpr float GigsFigureLimit = GigsAvailableLimit;

// What the command line's global options say about where the Xbox is.
struct SettingsFlags {
    std::string ConfigFile;                 // --config; empty: config.txt of the current folder
    std::optional<std::string> Host;        // --host H[:PORT]
    std::optional<std::string> User;        // --user
    std::optional<std::string> XboxDir;     // --xbox-dir
    std::optional<std::string> PasswordFile;// --password-file
};

// The settings a command that talks to the Xbox works with.
struct XboxSettings {
    std::string Address;          // "host", "host:port" or "[v6]:port"
    std::string User;
    std::string Password;
    std::string XboxDirectory;    // the games folder on the Xbox, no trailing "/"
    std::string LocalDirectory;   // config.txt's local games folder ("" without one)
    std::optional<float> GigsAvailable;  // config.txt's space for games, when it has one
    bool SendAsImage = false;     // config.txt's send=image: images go as images unless put says otherwise
    std::string LauncherPath;     // config.txt's launcher= (or put's --launcher)
};

struct SettingsOutcome {
    std::optional<XboxSettings> Settings;  // empty when they cannot be used
    std::string Error;                     // then: the one-line reason
    std::vector<std::string> Warnings;     // to show, also on success
};

// Puts the settings together: config.txt (the given file, or the one in the
// current folder), then the flags over it. With --host the file may be
// missing; a --config file must be readable. The password comes from
// --password-file, else from passwordVariable (QUAYLIFT_PASSWORD's value, or
// null when unset), else from config.txt.
//
// A settings file that is there is refused (an error, also with --host),
// since its address decides where the password goes: when it is no regular
// file (never waited on, as a FIFO would be), when it belongs to another
// user (root's files aside) or group or others may write it, and when its
// gigs figure is no finite number from 0 to GigsFigureLimit.
SettingsOutcome ResolveSettings(const SettingsFlags& flags, const char* passwordVariable);
