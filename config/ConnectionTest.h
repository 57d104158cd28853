#pragma once

#include <functional>
#include <stop_token>
#include <string>

// What Setup's "Test connection" tries: the settings as typed so far.
struct ConnectionSettings {
    std::string Address;
    std::string User;
    std::string Password;
    std::string XboxDirectory;
};

// Logs in with the settings, lists the games folder and says what it found,
// in a sentence for the user. Runs on a worker of its own; a stop ends it
// soon (its waits wake). The main window hands Setup the one it uses.
using ConnectionTest = std::function<std::string(const ConnectionSettings& settings, std::stop_token stop)>;
