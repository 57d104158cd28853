#pragma once
// Waits, with the window's loop running as it does for the user (waiting
// for events, not spinning), until nothing runs on the window's worker:
// no copy job and no other operation (Update, Delete, Rename, launch).
// Looks every millisecond.

#include <QEventLoop>
#include <QTimer>

#include "app/OperationQueue.h"
#include "app/TransferJob.h"

namespace bench {

inline void WaitUntilTheWindowIsIdle()
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (RunningCopyJobs() == 0 && RunningOperations() == 0)
            loop.quit();
    });
    poll.start(1);
    loop.exec();
}

} // namespace bench
