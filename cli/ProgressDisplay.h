#pragma once

#include "copyjob/TransferRate.h"

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

// What the user sees of a running put or get on stderr.
//
// Terminal: one line per game, redrawn in place (at most ten times a second)
// with a bar, the game's bytes, and the whole job's speed and time left; the
// line stays when its game ends. Plain (output is not a terminal): one line
// when a game starts and one when it ends. Quiet: nothing.
//
// Time stamps come with the events (monotonic), so tests drive it with a
// clock of their own. One thread at a time.
class ProgressDisplay {
public:
    enum class Mode { Terminal, Plain, Quiet };
    using TimePoint = TransferRate::TimePoint;
    static constexpr std::chrono::milliseconds RedrawInterval{100};

    ProgressDisplay(std::ostream& out, Mode mode, int columns = 80);

    void JobStarted(int games, uint64_t totalBytes, TimePoint at);
    // bytes: the game's size as planned.
    void GameStarted(const std::string& name, uint64_t bytes, TimePoint at);
    // jobBytes: all bytes of the job so far.
    void BytesMoved(uint64_t jobBytes, TimePoint at);
    void GameFinished(bool whole, TimePoint at);
    void JobFinished(TimePoint at);

    // Ends a terminal line that is on screen, so that another text can
    // follow on a line of its own; the next redraw starts a new line.
    void BreakLine();

    const TransferRate& Rate() const { return JobRate; }
    // How often the terminal line was drawn (for tests).
    int Redraws() const { return Draws; }

private:
    void Draw();
    std::string Counter() const;

    std::ostream& Out;
    Mode Shown;
    int Columns;
    TransferRate JobRate;
    int Games = 0;
    int GameNumber = 0;
    std::string GameName;
    uint64_t GameBytes = 0;
    uint64_t GameStartBytes = 0;   // the job's bytes when the game started
    TimePoint GameStartedAt{};
    TimePoint LastDraw{};
    bool Drawn = false;
    int Draws = 0;
};
