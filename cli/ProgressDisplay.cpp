/*
 * Turns the events of a job into text about one game at a time. Byte counts arrive for the whole
 * job, so a game's share is the job's count less the count noted when that game started.
 * JobStarted comes first, since it resets the game counter and starts the rate; GameStarted,
 * BytesMoved and GameFinished then follow for each game. Draw composes the terminal line and sets
 * Drawn, which tells BreakLine whether a line is waiting to be ended.
 */
#include "cli/ProgressDisplay.h"

#include "cli/NameText.h"

#include <algorithm>

namespace {

constexpr int BarCells = 20;

std::string Bar(uint64_t done, uint64_t total)
{
    // A total of 0 shows a full bar and avoids a division by zero. Capping done at total keeps the
    // count within the 20 cells, so the string lengths below cannot go negative: 30 of 40 bytes
    // fill 15 cells.
    int filled = total == 0 ? BarCells : static_cast<int>(std::min<uint64_t>(done, total) * BarCells / total);
    return "[" + std::string(filled, '#') + std::string(BarCells - filled, '-') + "]";
}

} // namespace

ProgressDisplay::ProgressDisplay(std::ostream& out, Mode mode, int columns)
    : Out(out), Shown(mode), Columns(std::max(columns, 40))
{
}

std::string ProgressDisplay::Counter() const
{
    return "[" + std::to_string(GameNumber) + "/" + std::to_string(Games) + "]";
}

void ProgressDisplay::JobStarted(int games, uint64_t totalBytes, TimePoint at)
{
    Games = games;
    GameNumber = 0;
    JobRate.Start(totalBytes, at);
}

void ProgressDisplay::GameStarted(const std::string& name, uint64_t bytes, TimePoint at)
{
    ++GameNumber;
    GameName = PrintableName(name);
    GameBytes = bytes;
    GameStartBytes = JobRate.BytesDone();
    GameStartedAt = at;
    JobRate.Tick(at);
    if (Shown == Mode::Plain)
        Out << Counter() << " " << GameName << " (" << ByteCountText(bytes) << ")" << std::endl;
    else if (Shown == Mode::Terminal) {
        Drawn = false;
        Draw();
        LastDraw = at;
    }
}

void ProgressDisplay::BytesMoved(uint64_t jobBytes, TimePoint at)
{
    JobRate.Update(jobBytes, at);
    if (Shown == Mode::Terminal && at - LastDraw >= RedrawInterval) {
        Draw();
        LastDraw = at;
    }
}

void ProgressDisplay::GameFinished(bool whole, TimePoint at)
{
    JobRate.Tick(at);
    const uint64_t moved = JobRate.BytesDone() - GameStartBytes;
    if (Shown == Mode::Terminal) {
        // Drawn without regard to RedrawInterval, so the line that stays on screen has the game's
        // last figures.
        Draw();
        Out << (whole ? "" : "  incomplete") << "\n" << std::flush;
    } else if (Shown == Mode::Plain) {
        Out << Counter() << " " << GameName << ": " << (whole ? "" : "incomplete, ") << ByteCountText(moved) << " in "
            << DurationText(at - GameStartedAt, true) << std::endl;
    }
    Drawn = false;
}

void ProgressDisplay::BreakLine()
{
    if (Shown == Mode::Terminal && Drawn) {
        Out << "\n" << std::flush;
        Drawn = false;
    }
}

void ProgressDisplay::JobFinished(TimePoint at)
{
    JobRate.Finish(at);
}

void ProgressDisplay::Draw()
{
    const uint64_t done = JobRate.BytesDone() - GameStartBytes;
    const std::string head = Counter() + " ";
    const std::string bar = " " + Bar(done, GameBytes);
    const std::string bytes = " " + ByteCountText(std::min(done, GameBytes)) + " / " + ByteCountText(GameBytes);
    const std::string rate = JobRate.Text().empty() ? "" : "  " + JobRate.Text();
    // The line never wraps: on a narrow terminal the rate goes first, then
    // the bytes; the name gives way to what is left.
    const int width = Columns - 1;
    // The name is counted with at most 12 columns, so a long name does not push the figures out;
    // it is shortened further down instead.
    const auto fits = [&](const std::string& figures) {
        return static_cast<int>(head.size() + figures.size()) + std::min<int>(GameName.size(), 12) <= width;
    };
    std::string figures = bar + bytes + rate;
    if (!fits(figures))
        figures = bar + bytes;
    if (!fits(figures))
        figures = bar;
    // With 40 columns the width is 39; "[1/2] " takes 6 and the bar 23, which leaves room for 10,
    // so a name of 15 characters becomes its first 7 and "...".
    int room = width - static_cast<int>(head.size() + figures.size());
    std::string name = GameName;
    if (room < static_cast<int>(name.size()))
        name = room > 3 ? name.substr(0, room - 3) + "..." : std::string();
    std::string line = head + name + figures;
    if (static_cast<int>(line.size()) > width)
        line.resize(width);
    // The carriage return goes back to the start of the line, and the escape sequence clears what
    // a longer earlier line left on the right.
    Out << "\r" << line << "\x1b[K" << std::flush;
    Drawn = true;
    ++Draws;
}
