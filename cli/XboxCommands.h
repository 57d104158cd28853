#pragma once

#include "cli/CliSettings.h"
#include "cli/ProgressDisplay.h"
#include "copyjob/CopyObserver.h"

#include <istream>
#include <optional>
#include <ostream>
#include <stop_token>
#include <string>
#include <vector>

class CliMessages;

// What a command on the Xbox works with.
struct XboxCommandContext {
    XboxSettings Settings;
    std::ostream& Out;            // results
    std::ostream& Err;            // progress, questions, the report
    std::istream& In;             // answers to questions
    bool Interactive;             // standard input is a terminal: questions may be asked
    ProgressDisplay::Mode Progress;
    int Columns;
    std::stop_token Stop;
    CliMessages& Messages;
};

// Each returns its exit status (ExitStatus.h).
int XboxList(XboxCommandContext& context, bool json);
int XboxDu(XboxCommandContext& context, const std::string& game, bool json);
// With json, each game's object of list and du also carries its identity
// (IdentityText.h), read on the same connection once the games are measured.
// info GAME: the identity of a game on the Xbox (InfoCommand.h).
int XboxInfo(XboxCommandContext& context, const std::string& game, bool json);
// yes: what the check before an upload finds is sent all the same;
// alreadyThere: the answer for a game already at the destination (--resume:
// what is missing or differs in size; --replace: every file again). Without
// them the questions are asked on a terminal, and otherwise answered the
// safe way (nothing questionable sent, the game skipped; exit status 1).
// How put names the games on the Xbox: arriveAs (--as) names the one game;
// fitNames (--fit-names) gives every game whose name does not fit its
// fitted name, without asking.
struct PutNames {
    std::optional<std::string> ArriveAs;
    bool FitNames = false;
};
// How put sends images: asImage (--as-image, --as-folder; none: config.txt's
// send= setting) as the folder a console boots an image from, in format
// (--format), whole (--whole: not trimmed), with launcher (--launcher, else
// config.txt's launcher=). Without a launcher, sending as an image is
// refused before anything else (exit status 2).
struct PutImages {
    std::optional<bool> AsImage;
    ImageSendFormat Format = ImageSendFormat::Iso;
    bool Whole = false;
    std::optional<std::string> Launcher;
};
int XboxPut(XboxCommandContext& context, const std::vector<std::string>& paths, bool yes,
            std::optional<CopyObserver::ExistingGameAnswer> alreadyThere, const PutNames& names = {},
            const PutImages& images = {});
int XboxGet(XboxCommandContext& context, const std::vector<std::string>& games, const std::string& toDir, bool yes,
            std::optional<CopyObserver::ExistingGameAnswer> alreadyThere);
int XboxRm(XboxCommandContext& context, const std::vector<std::string>& games, bool yes);
int XboxMv(XboxCommandContext& context, const std::string& oldName, const std::string& newName);
int XboxLaunch(XboxCommandContext& context, const std::string& game);
