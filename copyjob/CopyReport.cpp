/*
 * Judges a job's report and words it for the user. ReportMessage puts the full disk and the lost
 * link ahead of the problems, using the two text functions here, and changes nothing in the
 * report.
 */
#include "copyjob/CopyReport.h"

bool CopyReport::AllArrived() const
{
    if (!Connected || Stopped || Lost || DiskFull || !Problems.empty())
        return false;
    // Without any games the loop finds no fault and the answer is true.
    for (const GameReport& game : Games)
        if (!game.Complete)
            return false;
    return true;
}

std::string ConnectionLossText(const ConnectionLoss& loss)
{
    return "Copying " + CutName(loss.Game) + ": the connection to the Xbox was lost: " + loss.Reason + " (" +
           std::to_string(loss.FilesArrived) + " of " + std::to_string(loss.FilesKnown) + " files arrived)";
}

std::string DiskFullText(const std::string& reply)
{
    return "The Xbox's disk is full (" + CutServerText(reply) + ")";
}

std::string ReportMessage(const CopyReport& report, std::size_t listLimit)
{
    std::string text;
    auto addLine = [&text](const std::string& line) {
        if (!text.empty())
            text += "\n";
        text += line;
    };
    if (report.DiskFull)
        addLine(DiskFullText(*report.DiskFull));
    if (report.Lost)
        addLine(ConnectionLossText(*report.Lost));
    std::size_t shown = 0;
    for (const CopyProblem& problem : report.Problems) {
        // The limit counts problems only, not the disk and link lines: 23 problems with a limit of
        // 20 give 20 lines and "and 3 more".
        if (shown == listLimit)
            break;
        addLine(problem.Text);
        ++shown;
    }
    if (report.Problems.size() > shown)
        addLine("and " + std::to_string(report.Problems.size() - shown) + " more");
    return text;
}
