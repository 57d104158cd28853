#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <vector>

#include "copyjob/CopyObserver.h"
#include "copyjob/CopyPlan.h"
#include "copyjob/CopyReport.h"
#include "copyjob/ImageSend.h"
#include "copyjob/Preflight.h"
#include "copyjob/XboxGames.h"

class XboxFtp;

// How a job recovers and what it checks.
struct CopyJobOptions {
    // The waits before each attempt to make the link again after it dropped
    // (DefaultReconnectWaits: 1, 4 and 15 s); empty: no second attempt.
    std::vector<std::chrono::milliseconds> ReconnectWaits;
    // Bytes free on the Xbox side, as the front end knows them; without a
    // figure the space is not checked before an upload.
    std::optional<uint64_t> XboxFreeBytes;
    // List each game's destination afterwards and compare it with the source.
    bool Verify = true;
    // The games on the Xbox and who they are, as the front end knows them: an
    // upload of a game that is there under another folder name is put in the
    // check before it (empty: not looked for).
    std::vector<XboxGameIdentity> XboxIdentities;
    // Every uploaded game whose folder name does not fit the Xbox arrives
    // under its fitted name (FittedGameName) without being asked about.
    bool FitNames = false;
    // Where the check keeps what it reads of the source games' identities
    // (may be null).
    GameIdentityCache* Identities = nullptr;
    // ftp is connected already and held by the caller, who asked the Xbox on
    // it what the check needs (free space, who its games are): the job goes
    // on on that connection instead of making one of its own, and ends it as
    // ever. A check whose question took longer than HeldConnectionIdle to be
    // answered leaves a connection that a server may have closed meanwhile
    // (some close one idle for a minute): it is made again before the
    // first game.
    bool Connected = false;
    std::chrono::milliseconds HeldConnectionIdle{5000};
    // How the texts of the job (the check of the space) word byte counts.
    ByteUnits Units;
    // The user's launcher (the attach program of their console's kernel),
    // which an image sent as an image takes as its default.xbe; "" for none,
    // which refuses such a copy.
    std::string LauncherPath;
    // The bytes of one .iso part of an image sent as an image (tests use
    // smaller ones; never more than IsoPartLimit).
    uint64_t ImagePartBytes = IsoPartLimit;

    CopyJobOptions();
};

// 1, 4 and 15 s, unless a ScopedReconnectWaits is alive.
std::vector<std::chrono::milliseconds> DefaultReconnectWaits();

// Other default waits while it lives (tests use milliseconds).
class ScopedReconnectWaits {
public:
    explicit ScopedReconnectWaits(std::vector<std::chrono::milliseconds> waits);
    ~ScopedReconnectWaits();
    ScopedReconnectWaits(const ScopedReconnectWaits&) = delete;
    ScopedReconnectWaits& operator=(const ScopedReconnectWaits&) = delete;

private:
    std::vector<std::chrono::milliseconds> Previous;
};

// Who each game on the Xbox is, for CopyJobOptions::XboxIdentities: the
// games folder listed on a client the caller has connected and holds, and
// each game's default.xbe read without pictures. Games whose identity is not
// known are left out; stop ends the reading early.
std::vector<XboxGameIdentity> ReadXboxGameIdentities(XboxFtp& ftp, std::stop_token stop = {},
                                                     GameIdentityCache* cache = nullptr);
// The same for games measured just now (ListXboxGames), from the files their
// measuring listed.
std::vector<XboxGameIdentity> ReadXboxGameIdentities(XboxFtp& ftp, const XboxGames& measured,
                                                     std::stop_token stop = {}, GameIdentityCache* cache = nullptr);
// Whether any upload of the plan is a game the Xbox could hold under another
// folder name (its identity is known, with a title ID): only then is the
// Xbox worth asking who its games are.
bool AnyKnownUpload(const CopyPlan& plan, GameIdentityCache* cache = nullptr);

// Runs a copy job on the calling thread (a worker; never the window's):
// connects ftp (unless options.Connected), copies the plan's games in order
// (folders with the tree copies, images with the image upload), disconnects,
// and returns the report it has also handed to observer.JobFinished.
//
// - A game that fails does not stop the job; its problems are in the report.
// - Uploads are checked first against the Xbox's disk (Preflight.h); what
//   is found is put to the observer once, and Cancel ends the job before it
//   connects (report.Cancelled).
// - The check also reads who each uploaded game is (its default.xbe) when
//   it needs to: a game whose folder name does not fit is offered its fitted
//   name (CopyFitted renames its destination before anything is sent; the
//   files below it keep theirs), and a game whose title ID, disc and
//   version options.XboxIdentities show under another folder is named.
// - A game whose folder is at the destination already is put to the
//   observer; CopyMissing completes it (folders there are used, files of
//   the source's size there are not sent again, shorter ones go on from
//   their length where both ends allow), Replace sends every file again over
//   what is there, and Skip sends nothing at all. Each game is asked about
//   afresh, unless an earlier answer was given for the rest of the job.
// - An image sent as an image (PlannedGame::Send) arrives as the folder a
//   console boots it from (ImageSend.h): planned in the check before the
//   upload, refused (a problem, nothing sent) for what ImageSendRefusal
//   names, among them a folder at the destination that holds image files of
//   its own; resumed part by part; and checked after for every part's exact
//   size.
// - When the link drops (the control connection breaks or times out, or a
//   transfer fails on the link), the job waits options.ReconnectWaits[0],
//   connects again and completes the game as above; each wait is told with
//   Reconnecting. A drop that comes later in the game than the one before
//   starts the count again. When the waits are used up the file's failure
//   counts as ever: a broken connection ends the job (report.Lost).
// - After each complete game its destination is listed and compared with
//   the source (names and sizes): GameReport.Verified, or a problem per
//   file that differs or is missing. What that finds is completed, and a
//   check that a dropped link cut off is made again, while attempts are
//   left. A download counts as arrived only at its listed size.
// - stop is checked between chunks of every transfer, between files and
//   games, and ends a wait before reconnecting at once. Once it is requested, the file in transfer is given up and its
//   partial copy removed, nothing more is started, the connection is closed
//   in an orderly way, and report.Stopped is true.
// - When ftp cannot be connected (another command holds it, no settings, or
//   the attempt fails: report.ConnectFailed says why) nothing is copied and
//   only JobFinished is called, with report.Connected false.
//
// The job itself shows no message: what the user sees of its progress and
// its report is the observer's matter. (The image reader shows its own
// failures through MessageBox, as everywhere else; a front end without a
// window replaces the message sink.)
// ftp must not be used by anyone else while the job runs.
CopyReport RunCopyJob(const CopyPlan& plan, XboxFtp& ftp, CopyObserver& observer, std::stop_token stop = {},
                      const CopyJobOptions& options = CopyJobOptions());
