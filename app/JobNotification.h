#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "copyjob/CopyPlan.h"
#include "copyjob/CopyReport.h"

// The desktop notification at the end of a long copy job, for a user who is
// in another window by then.
struct JobNotification {
    std::string Summary;  // "Copy to the Xbox done", "... stopped", "... done with problems"
    std::string Body;     // the job's summary line, then the first line of its message
};

// A job shorter than this is seen ending: it tells nothing more.
inline constexpr std::chrono::minutes NotifyAfter{1};

// What to tell when a job ends: nothing for a job of NotifyAfter or less or
// one that never started. message: what the window's message box says of
// the job (empty when it says nothing).
std::optional<JobNotification> NotificationOfJob(const CopyReport& report, CopyDirection direction,
                                                 const std::string& message);
