#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "copyjob/CopyPlan.h"
#include "copyjob/Preflight.h"

class MainDlg;
class XboxFtp;

// What a copy command hands its worker: the plan of its games for the copy
// engine (copyjob/), which does the work; with it one source and one
// destination path per game, in selection order, the list positions they
// came from, the sizes of those entries as they were when the job was built,
// the window, and the client the job transfers with (kept alive until the
// job ends). Stop ends the job early.
struct TransferJob {
    CopyPlan Plan;
    std::list<std::string> Destinations;
    std::list<std::string> Sources;
    std::vector<int> Indexes;
    MainDlg* Window = nullptr;
    std::shared_ptr<XboxFtp> Ftp;
    std::vector<uint64_t> Sizes;
    std::stop_source Stop;
    // The games' sizes are not known yet (files dropped from outside): the
    // worker measures them before the job starts.
    bool MeasureOnWorker = false;
    // Bytes free on the Xbox side as the window shows them (the gigs of
    // Setup less the Xbox games listed), when Setup gives a figure.
    std::optional<uint64_t> XboxFreeBytes;
    // Who the games on the Xbox are, as the window's list has read them
    // (the games whose identity is known).
    std::vector<XboxGameIdentity> XboxIdentities;
    // The launcher an image sent as an image takes, as Setup said when the copy was asked for.
    std::string LauncherPath;
};

// The two worker procedures; each owns and frees its job. They return 1
// after a job and 0 when connecting failed.
unsigned UploadWorker(TransferJob* job);
unsigned DownloadWorker(TransferJob* job);

// Copy jobs queued or still running (for an orderly end, and for tests).
int RunningCopyJobs();
