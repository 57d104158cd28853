#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

// A progress bar's state: range, step and position, with the rules of the
// classic progress control. Safe to drive from a copy worker while the
// window's thread draws it: each call takes the bar's own lock for a few
// instructions and bumps a change counter that the view polls.
class ProgressBar {
public:
    struct State {
        int32_t Lower = 0;
        int32_t Upper = 100;
        int32_t Step = 10;
        int32_t Position = 0;
    };

    // The 16-bit range message: each bound is taken as its low 16 bits,
    // unsigned (a count above 65,535 wraps).
    void SetRange(uint32_t lower, uint32_t upper);
    // The 32-bit range message.
    void SetRange32(int32_t lower, int32_t upper);
    void SetStep(int32_t step);
    // Advances by the step; a step that passes the top starts over at the bottom.
    void StepIt();
    // Sets the position, held inside the range.
    void SetPos(int32_t position);

    int32_t GetPos() const;
    State GetState() const;
    uint64_t ChangeCount() const { return Changes.load(std::memory_order_acquire); }

private:
    void Changed() { Changes.fetch_add(1, std::memory_order_release); }

    mutable std::mutex Lock;
    State Value;
    std::atomic<uint64_t> Changes{0};
};
