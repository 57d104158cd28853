#include "cli/InfoCommand.h"
#include "platform/fs/LocalPath.h"

#include "cli/CliMessages.h"
#include "cli/ExitStatus.h"
#include "cli/IdentityText.h"
#include "cli/NameText.h"
#include "copyjob/CopyPlan.h"
#include "cli/ImageSetText.h"
#include "xiso/XisoImage.h"

#include <sys/stat.h>

#include <filesystem>


bool NamesLocalGame(const std::string& argument)
{
    struct stat info {};
    return argument.find('/') != std::string::npos || ::stat(argument.c_str(), &info) == 0;
}

int LocalInfo(const std::string& path, bool json, std::ostream& out, CliMessages& messages)
{
    // The planning of an upload tells a folder game from an image the same
    // way put does; the name it would have on the Xbox does not matter here.
    const PlanOutcome planned = PlanUpload(AbsoluteLocalPath(path), "/", 0);
    if (planned.Refusal == PlanRefusal::Missing) {
        messages.Say(path + ": " + planned.SystemText);
        return ExitItemFailed;
    }
    if (planned.Refusal == PlanRefusal::BrokenSet) {
        messages.Say(path + ": " + ImageSetProblemText(planned.SetProblem, planned.Part));
        return ExitItemFailed;
    }
    if (planned.Refusal == PlanRefusal::NotAGame) {
        messages.Say(path + ": neither a game folder nor an .iso image");
        return ExitItemFailed;
    }
    const PlannedGame& game = planned.Game;
    if (game.Kind == GameKind::Image) {
        // An image the reader cannot open has no default.xbe to look for:
        // the reader says what is wrong with it, as for put.
        messages.SetSubject(path);
        const int before = messages.Count();
        XisoImage image;
        const bool opened = image.Open(game.Source);
        messages.SetSubject("");
        if (!opened) {
            if (messages.Count() == before)
                messages.Say(path + ": not an image that can be read");
            return ExitItemFailed;
        }
    }
    const GameIdentity identity =
        game.Kind == GameKind::Folder ? ReadLocalGameIdentity(game.Source) : ReadImageGameIdentity(game.Source);
    return ShowGameInfo(game.Name, identity, json, out, messages);
}

int ShowGameInfo(const std::string& name, const GameIdentity& identity, bool json, std::ostream& out,
                 CliMessages& messages)
{
    if (json)
        out << IdentityJson(name, identity).dump(2) << "\n";
    else
        out << "Name: " << PrintableName(name) << "\n" << (identity.Known() ? IdentityLines(identity) : "");
    out.flush();
    if (!identity.Known()) {
        messages.Say(UnknownIdentityText(name, identity));
        return ExitItemFailed;
    }
    if (!identity.Failure.empty()) {
        messages.Say("The picture of " + PrintableName(name) + " could not be read: " + identity.Failure);
        return ExitItemFailed;
    }
    return ExitDone;
}
