#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ftp/TransferWindow.h"
#include "platform/ui/Dialog.h"

// The size behind a list entry, in bytes. Incomplete: a folder of the game
// could not be listed, so Bytes is short (the entry says so).
struct EntrySize {
    uint64_t Bytes = 0;
    bool Incomplete = false;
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
    std::string XboxFreeText;
    std::string SelectionText;
    std::string FileText;
    std::string GameText;
    std::string CountText;
    ProgressBarControl& OverallBar;

    bool OnInitDialog() override;
    void OnSysCommand(int id) override;
    int OnQueryDragIcon() const { return Icon; }

    // Commands
    void OnUpdate();
    void OnSetup();
    void OnDeleteXbox();
    void OnCopyFromXbox();
    void OnCopyToXbox();
    void OnDeleteLocal();
    void OnRenameXbox();
    void OnRenameLocal();
    void OnAbout();
    void OnLaunchGame();
    void OnSelChangeLocalList();

    // Game lists
    static std::string GameNameFromEntry(const std::string& entry);
    void RefreshLocalList();
    void RefreshXboxList();

    // What the transfers show (any thread).
    ProgressBar& TransferFileBar() override { return FileBar; }
    ProgressBar& TransferGameBar() override { return GameBar; }
    void ShowTransferFile(const std::string& name) override;
    void RefreshTransferTexts() override;

    // Runs fn on the window's thread (at once when already there) and waits.
    void OnWindowThread(const std::function<void()>& fn);

protected:
    void DoDataExchange(DataExchange& dx) override;

private:
    void MapMessages();
};
