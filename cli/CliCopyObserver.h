#pragma once

#include "cli/ProgressDisplay.h"
#include "copyjob/CopyObserver.h"

#include <istream>
#include <optional>
#include <ostream>

using ExistingGameAnswerKind = CopyObserver::ExistingGameAnswer;

// How the questions of a copy job are answered on the command line.
struct CopyAnswers {
    bool Interactive = false;  // standard input is a terminal: questions may be asked
    bool CopyAnyway = false;   // --yes: what the check before an upload found is sent all the same
    // --resume (CopyMissing) or --replace (Replace): the answer for every
    // game already there; none: asked on a terminal, else Skip.
    std::optional<ExistingGameAnswerKind> AlreadyThere;
};

// Turns the engine's events into the progress display and lines on stderr,
// and answers the job's questions: from the flags when they answer them, on
// the terminal when there is one, else with the safe answer (Cancel, Skip)
// and a line that says why. Lines of its own end a progress line first.
class CliCopyObserver : public CopyObserver {
public:
    CliCopyObserver(ProgressDisplay& display, std::ostream& err, std::istream& in, CopyAnswers answers);

    PreflightAnswer PreflightFound(const std::vector<PreflightFinding>& findings, const std::string& question) override;
    ExistingGameReply GameExists(const PlannedGame& game, const std::string& question,
                                 std::size_t laterGames) override;
    void Reconnecting(const ReconnectWait& wait) override;

    void JobStarted(const CopyPlan& plan, uint64_t totalBytes) override;
    void GameStarted(std::size_t index, const PlannedGame& game) override;
    void BytesMoved(const Progress& progress) override;
    void GameFinished(std::size_t index, const GameReport& game) override;
    void JobFinished(const CopyReport& report) override;

private:
    void Line(const std::string& text);
    // Shows the question's lines, the last one followed by " [y/N] ", and
    // reads the answer; true for yes.
    bool AskYes(const std::string& question);

    ProgressDisplay& Display;
    std::ostream& Err;
    std::istream& In;
    CopyAnswers Answers;
};
