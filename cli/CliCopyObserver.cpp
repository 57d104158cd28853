/*
 * Carries a copy job's events to the command line: progress calls go on to the ProgressDisplay
 * with a time, while notes and questions go to the error stream. The two can share a screen, so
 * text written here first ends an open progress line through BreakLine. A question is settled in a
 * fixed order: by a flag, then by an answer typed on the terminal, and without a terminal by the
 * choice that copies nothing. An unknown answer or the end of the input falls to that same choice.
 */
#include "cli/CliCopyObserver.h"

#include "cli/CliMessages.h"
#include "cli/NameText.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace {

using Clock = std::chrono::steady_clock;

// A line end at the very end adds no empty entry: "a\nb\n" gives two lines. Empty text gives none,
// so callers must allow for an empty list.
std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The game's folder name at the destination (a renamed game's too).
std::string ArrivalName(const PlannedGame& game)
{
    if (game.Direction == CopyDirection::FromXbox)
        return DestinationName(game);
    // "/E/Games/Harbor" gives "Harbor". Without a "/" rfind returns npos, npos + 1 wraps to 0, and
    // the whole string is kept.
    return game.Destination.substr(game.Destination.rfind('/') + 1);
}

} // namespace

// The display and both streams are held by reference, so they must outlive the observer.
CliCopyObserver::CliCopyObserver(ProgressDisplay& display, std::ostream& err, std::istream& in, CopyAnswers answers)
    : Display(display), Err(err), In(in), Answers(answers)
{
}

void CliCopyObserver::Line(const std::string& text)
{
    Display.BreakLine();
    Err << ProgramName << ": " << PrintableName(text) << std::endl;
}

bool CliCopyObserver::AskYes(const std::string& question)
{
    Display.BreakLine();
    const std::vector<std::string> lines = LinesOf(question);
    for (std::size_t i = 0; i < lines.size(); ++i)
        Err << PrintableName(lines[i]) << (i + 1 < lines.size() ? "\n" : " [y/N] ");
    // The prompt has no line end, so it is flushed before the read starts to wait.
    Err << std::flush;
    std::string answer;
    // At the end of the input the answer is made empty, which counts as no.
    if (!std::getline(In, answer))
        answer.clear();
    return answer == "y" || answer == "Y" || answer == "yes";
}

CopyObserver::PreflightAnswer CliCopyObserver::PreflightFound(const std::vector<PreflightFinding>& findings,
                                                              const std::string& question)
{
    // The flag decides before the findings are looked at, so games go under their own names even
    // where fitted ones are on offer.
    if (Answers.CopyAnyway)
        return PreflightAnswer::CopyAnyway;
    const bool fitted = std::any_of(findings.begin(), findings.end(), [](const PreflightFinding& finding) {
        return finding.Kind == PreflightKind::FittedName;
    });
    // The plain yes/no question is enough only when no finding offers a fitted name; otherwise the
    // three-way choice below is needed.
    if (Answers.Interactive && !fitted)
        return AskYes(question) ? PreflightAnswer::CopyAnyway : PreflightAnswer::Cancel;
    if (Answers.Interactive) {
        Display.BreakLine();
        for (const std::string& line : LinesOf(question))
            Err << PrintableName(line) << "\n";
        Err << "f: copy with the fitted names, y: copy anyway as they are named, n: cancel [f/y/N] " << std::flush;
        std::string answer;
        if (!std::getline(In, answer))
            answer.clear();
        // The cast matters: tolower is undefined for a negative char, which a byte above 127 can
        // be.
        for (char& c : answer)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (answer == "f" || answer == "fit")
            return PreflightAnswer::CopyFitted;
        if (answer == "y" || answer == "yes")
            return PreflightAnswer::CopyAnyway;
        return PreflightAnswer::Cancel;
    }
    // What was found, without the question at its end.
    std::vector<std::string> lines = LinesOf(question);
    // An empty question gives no lines, and pop_back on an empty vector is undefined.
    if (!lines.empty())
        lines.pop_back();
    for (const std::string& line : lines)
        Line(line);
    Line(fitted ? "nothing was sent: no terminal to ask on (give --fit-names to copy under the fitted names, or "
                  "--yes to copy anyway)"
                : "nothing was sent: no terminal to ask on (give --yes to copy anyway)");
    return PreflightAnswer::Cancel;
}

CopyObserver::ExistingGameReply CliCopyObserver::GameExists(const PlannedGame& game, const std::string& question,
                                                            std::size_t laterGames)
{
    if (Answers.AlreadyThere)
        return *Answers.AlreadyThere;
    if (Answers.Interactive) {
        Display.BreakLine();
        for (const std::string& line : LinesOf(question))
            Err << PrintableName(line) << "\n";
        Err << "y: copy what is missing, r: replace it, n: skip it"
            << (laterGames > 0 ? " (y!, r!, n!: also for the other games)" : "") << " [y/r/N] " << std::flush;
        std::string answer;
        if (!std::getline(In, answer))
            answer.clear();
        // A "!" after the answer holds it for every later game of the job.
        const bool forRest = laterGames > 0 && answer.size() > 1 && answer.back() == '!';
        // With later games waiting, "r!" loses its mark here and is compared as "r". A lone "!" is
        // too short to count as a mark and ends as a skip for this game only.
        if (forRest)
            answer.pop_back();
        for (char& c : answer)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (answer == "y" || answer == "yes")
            return ExistingGameReply(ExistingGameAnswer::CopyMissing, forRest);
        if (answer == "r" || answer == "replace")
            return ExistingGameReply(ExistingGameAnswer::Replace, forRest);
        // Anything else, nothing included, skips.
        return ExistingGameReply(ExistingGameAnswer::Skip, forRest);
    }
    const bool upload = game.Direction == CopyDirection::ToXbox;
    Line(ArrivalName(game) + (upload ? " is already on the Xbox" : " is already on this PC") +
         "; skipped: no terminal to ask on (give --resume to copy only what is missing or differs in size, or "
         "--replace to copy it all again)");
    return ExistingGameAnswer::Skip;
}

void CliCopyObserver::Reconnecting(const ReconnectWait& wait)
{
    Line(ReconnectText(wait));
}

void CliCopyObserver::JobStarted(const CopyPlan& plan, uint64_t totalBytes)
{
    Display.JobStarted(static_cast<int>(plan.Games.size()), totalBytes, Clock::now());
}

void CliCopyObserver::GameStarted(std::size_t, const PlannedGame& game)
{
    // A game that arrives under another name than its own says so.
    if (game.Direction == CopyDirection::ToXbox) {
        // For an image, ImageGameName turns the file name into the game's name before the
        // comparison, so "Harbor.iso" arriving as "Harbor" is not reported as a rename.
        std::string own = game.Source.substr(game.Source.rfind('/') + 1);
        if (game.Kind == GameKind::Image)
            own = ImageGameName(own);
        const std::string arrives = ArrivalName(game);
        if (arrives != own)
            Line(game.Name + " arrives on the Xbox as " + arrives);
    }
    // Comes after the note above, so that the note does not break into this game's own progress
    // line.
    Display.GameStarted(game.Name, game.Size, Clock::now());
}

void CliCopyObserver::BytesMoved(const Progress& progress)
{
    // Passes the time stored with the progress, not the current one, so a late call does not shift
    // the moment the bytes are counted at.
    Display.BytesMoved(progress.JobBytes, progress.When);
}

void CliCopyObserver::GameFinished(std::size_t, const GameReport& game)
{
    Display.GameFinished(game.Complete, Clock::now());
}

void CliCopyObserver::JobFinished(const CopyReport&)
{
    Display.JobFinished(Clock::now());
}
