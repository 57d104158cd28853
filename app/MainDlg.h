#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/GamesInUse.h"
#include "app/JobRateText.h"
#include "app/OperationQueue.h"
#include "app/TransferWindow.h"
#include "copyjob/GameIdentity.h"
#include "copyjob/Preflight.h"
#include "platform/ui/Dialog.h"

// The size behind a list entry, in bytes. Incomplete: a folder of the game
// could not be listed, so Bytes is short (the entry says so).
struct EntrySize {
    uint64_t Bytes = 0;
    bool Incomplete = false;
    // Short because a copy left the game incomplete (else a folder could
    // not be listed).
    bool CopyIncomplete = false;
    // An Update stopped before the game was measured: Bytes is 0, the entry
    // says "not measured", and the next Update measures it.
    bool Measured = true;
    // A local image (else a folder), and its file in the games folder (a
    // set's first part).
    bool Image = false;
    std::string File;
    // Who the game is has been read (whether it has a default.xbe or not);
    // a read that failed leaves it false, and the next Update tries again.
    bool IdentityRead = false;
    // What was read, without the picture (the entry's icon holds that).
    GameIdentity Identity;
};

// The main window: the local games on the left, the Xbox games on the right,
// the free space of both sides, the progress of a copy, and every command.
class MainDlg : public Dialog, public TransferWindow {
public:
    MainDlg();
    ~MainDlg() override;

    // Members, bound to the template's controls.
    int Icon;
    ListBox& XboxList;
    ProgressBarControl& XboxSpaceBar;
    ListBox& LocalList;
    ProgressBarControl& FileBar;
    ProgressBarControl& GameBar;
    ProgressBarControl& LocalSpaceBar;
    std::string LocalFreeText;
    // "(Xbox)" after the figure when the Xbox's server told it, "(Setup)"
    // when it is Setup's gigs less the games listed.
    std::string XboxFreeText;
    // The bytes free that the Xbox's server told at the last refresh, if it
    // did (window's thread).
    std::optional<uint64_t> XboxToldFreeBytes;
    std::string SelectionText;
    std::string FileText;
    std::string GameText;
    std::string CountText;
    ProgressBarControl& OverallBar;
    // What runs on the Xbox's connection, and the copies waiting for it.
    std::string StatusText;
    OperationQueue Operations;
    // The copy job's rate and time left, then its summary: fed by the job's
    // worker, shown in JobText by a timer of the window's thread.
    JobRateText JobRate;
    std::string JobText;
    // What was read of each game's default.xbe, for every refresh of this
    // process: an unchanged game is not read again.
    GameIdentityCache Identities;
    // The games that queued and running copies use.
    GamesInUse InUse;
    // The games that copies left incomplete, on each side (window's thread).
    std::set<std::pair<GameSide, std::string>> IncompleteCopies;

    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnClose() override;
    void OnSysCommand(int id) override;
    int OnQueryDragIcon() const { return Icon; }

    // Commands
    void OnUpdate();
    void OnSetup();
    // Without settings at start: Setup, once the window shows.
    void OnFirstSetup();
    static constexpr int FirstSetupTimer = 2;
    void OnDeleteXbox();
    void OnCopyFromXbox();
    void OnCopyToXbox();
    // Something dropped on a list: games of the other list start the copy
    // that way (as Copy -> or <- Copy with that selection); folders and
    // images from outside dropped on the local list are offered for copying
    // to the Xbox.
    void OnDrop(int listId);
    void OnDropFiles(const std::vector<std::string>& paths);
    // Copy -> with images sent as images (or as folders), whatever Setup says.
    void OnCopyToXboxAs(bool asImage);
    void OnDeleteLocal();
    void OnRenameXbox();
    void OnRenameLocal();
    void OnAbout();
    void OnLaunchGame();
    void OnSelChangeLocalList();
    // Keys: Delete and F2 act on the list that has the focus.
    void OnDeleteKey();
    void OnRenameKey();
    // Cancel: lets go of a connection attempt, or stops the copy job.
    void OnCancelJob();
    // The job text's timer: shows what JobRate says now, when that changed.
    void OnJobTextTimer();
    // The filter above a list changed: the list shows what it lets through.
    void OnFilterChange(int filterId);
    // Ctrl+F: to the filter of the list that has the focus (the local one
    // when neither has it).
    void OnFind();
    // A right-click on a list: what can be done with the games selected.
    void OnGameMenu(int listId);
    // Opens the file manager on the selected local game.
    void OnShowLocalGame();

    // Game lists
    static std::string GameNameFromEntry(const std::string& entry);
    // The Xbox games whose identity the list has read (window's thread).
    std::vector<XboxGameIdentity> XboxGameIdentities() const;
    void RefreshLocalList();
    void RefreshXboxList();
    // The local disk's free space and bar only.
    void RefreshLocalSpace();
    // After a copy: the entries of these games (name at that side, and
    // whether the copy completed it) are measured again by the next refresh,
    // and one the copy left incomplete shows so (window's thread).
    void ForgetSizes(GameSide side, const std::vector<std::pair<std::string, bool>>& games);
    // Whether a copy left the game incomplete (window's thread).
    bool LeftIncomplete(GameSide side, const std::string& name) const;
    // Puts what is known of the game on the list's entry of that text (window's thread).
    static void ShowIdentity(ListBox& list, const std::string& entryText, const GameIdentity& identity);

    // What the transfers show (any thread).
    ProgressBar& TransferFileBar() override { return FileBar; }
    ProgressBar& TransferGameBar() override { return GameBar; }
    void ShowTransferFile(const std::string& name) override;
    void RefreshTransferTexts() override;

    // Runs fn on the window's thread (at once when already there) and waits.
    // On an operation's worker, nothing runs once the window has let go of it.
    void OnWindowThread(const std::function<void()>& fn);

    // Shows what runs: the buttons that need the connection, Cancel and the
    // status text (window's thread).
    void ShowOperations();

protected:
    void DoDataExchange(DataExchange& dx) override;

private:
    void MapMessages();
    // The selected local games' gigs in the selection text.
    void ShowLocalSelectionTotal();
    // The local games with their sizes, shown at once; their identities
    // are read by ReadLocalIdentities (RefreshLocalList does both).
    void ShowLocalGames();
    void ReadLocalIdentities();
    // window.txt beside config.txt: where the window stood.
    void LoadPlacement();
    void SavePlacement();
    // Reads the identity of each listed game on ftp whose entry (in
    // entryTexts) does not show it yet, and shows it there. gameFiles: the
    // files of the games measured just now, as their listings gave them
    // (their folders need no listing again).
    void ReadXboxIdentities(XboxFtp& ftp, const std::vector<std::string>& names,
                            const std::unordered_map<std::string, std::string>& entryTexts,
                            const std::map<std::string, std::vector<FtpListEntry>>& gameFiles);
    // Whether the window may close now; asks first while a copy runs, and
    // lets go of whatever runs when it may.
    bool MayClose();
};
