/*
 * Puts the result of a copy job into words: one closing line for the whole job, and a list of
 * differences between a game's source and destination trees. SummaryLine sorts the reported games
 * into copied, skipped and incomplete, then builds its line from those counts. CompareTrees
 * indexes the destination by path and walks the source against it. Neither changes its arguments
 * or keeps state between calls.
 */
#include "copyjob/JobSummary.h"

#include "copyjob/TransferRate.h"
#include "ftp/EntryName.h"

#include <map>

namespace {

std::string Games(std::size_t count)
{
    return std::to_string(count) + (count == 1 ? " game" : " games");
}

} // namespace

std::string SummaryLine(const CopyReport& report, const ByteUnits& units)
{
    // Tested before the connection, so a job cancelled before it ever connected is reported as
    // cancelled.
    if (report.Cancelled)
        return "Nothing was copied: the copy was cancelled before it began";
    if (!report.Connected)
        return "Nothing was copied: no connection to the Xbox";
    std::size_t copied = 0, skipped = 0, verified = 0;
    for (const GameReport& game : report.Games) {
        // Skipped outranks Complete, so no game is counted in both and the subtraction below
        // cannot go under zero.
        if (game.Skipped)
            ++skipped;
        else if (game.Complete)
            ++copied;
        if (game.Verified)
            ++verified;
    }
    // Games planned but without a report count as incomplete: 5 planned, 2 copied and 1 skipped
    // leave 2.
    const std::size_t planned = report.Planned > report.Games.size() ? report.Planned : report.Games.size();
    const std::size_t incomplete = planned - copied - skipped;
    std::string line = copied == planned ? "Copied " + Games(copied)
                                         : "Copied " + std::to_string(copied) + " of " + Games(planned);
    line += ", " + units.Count(report.BytesMoved) + " in " + DurationText(report.Elapsed, true);
    // The mean rate, once there was time to measure it.
    const double seconds = std::chrono::duration<double>(report.Elapsed).count();
    if (report.BytesMoved > 0 && seconds > 0)
        line += " (" + units.Rate(static_cast<double>(report.BytesMoved) / seconds) + ")";
    if (copied > 0 && verified == copied)
        line += ", verified";
    std::string more;
    if (skipped > 0)
        more += std::to_string(skipped) + " skipped";
    if (incomplete > 0)
        more += (more.empty() ? "" : ", ") + std::to_string(incomplete) + " incomplete";
    // Only a partial check gets a figure here: 3 copied with 2 verified adds "2 verified".
    if (copied > 0 && verified > 0 && verified < copied)
        more += (more.empty() ? "" : ", ") + std::to_string(verified) + " verified";
    if (!more.empty())
        line += "; " + more;
    return report.Stopped ? "Stopped: " + line : line;
}

std::vector<std::string> CompareTrees(const std::string& game, const GameTree& source, const GameTree& destination,
                                      const std::string& where)
{
    // Holds pointers into destination.Entries; for a repeated path the first entry stays.
    std::map<std::string, const GameTreeEntry*> there;
    for (const GameTreeEntry& entry : destination.Entries)
        there.emplace(entry.Path, &entry);
    std::vector<std::string> findings;
    const std::string head = "Checking " + CutName(game) + ": ";
    for (const GameTreeEntry& entry : source.Entries) {
        const auto found = there.find(entry.Path);
        const std::string path = CutPathNames(entry.Path);
        // An entry of the other kind, a file where a folder belongs, counts as missing. Entries
        // found only in the destination are not reported.
        if (found == there.end() || found->second->IsFolder != entry.IsFolder)
            findings.push_back(head + (entry.IsFolder ? "folder " : "file ") + path + " is missing " + where);
        else if (!entry.IsFolder && found->second->Size != entry.Size)
            findings.push_back(head + "file " + path + " has " + std::to_string(found->second->Size) + " bytes " +
                               where + " instead of " + std::to_string(entry.Size));
    }
    return findings;
}
