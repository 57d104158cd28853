#include "copyjob/CopyJob.h"

#include "ftp/XboxFtp.h"

CopyReport RunCopyJob(const CopyPlan& plan, XboxFtp& ftp, CopyObserver& observer, std::stop_token stop)
{
    (void)plan;
    (void)ftp;
    (void)stop;
    CopyReport report;
    observer.JobFinished(report);
    return report;
}
