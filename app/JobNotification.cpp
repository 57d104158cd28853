/*
 * Turns a finished job's report into a notification's two texts, or none when the job never
 * connected, was cancelled or was short.
 */
#include "app/JobNotification.h"

#include "app/WindowUnits.h"
#include "copyjob/JobSummary.h"

std::optional<JobNotification> NotificationOfJob(const CopyReport& report, CopyDirection direction,
                                                 const std::string& message)
{
    if (!report.Connected || report.Cancelled || report.Elapsed <= NotifyAfter)
        return std::nullopt;
    JobNotification notification;
    const std::string copy = direction == CopyDirection::ToXbox ? "Copy to the Xbox" : "Copy from the Xbox";
    // Stopped is tested first, so it wins over missing files or a message.
    if (report.Stopped)
        notification.Summary = copy + " stopped";
    else if (!report.AllArrived() || !message.empty())
        notification.Summary = copy + " done with problems";
    else
        notification.Summary = copy + " done";
    notification.Body = SummaryLine(report, WindowUnits());
    // Without a line break find gives npos, and substr takes the whole message.
    if (!message.empty())
        notification.Body += "\n" + message.substr(0, message.find('\n'));
    return notification;
}
