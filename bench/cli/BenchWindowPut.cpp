// One "Copy ->" job through the real window (offscreen), as a whole process,
// so that bench/pair_time.py can time it the same way as quaylift-cli put:
//   bench_window_put SETTINGS_FOLDER GAME
// opens the window in SETTINGS_FOLDER (its config.txt), presses Update,
// selects GAME on the local side, presses "Copy ->" and waits for the job's
// end. Exit status 1 when the window showed a message.

#include <QApplication>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "app/MainApp.h"
#include "app/MainDlg.h"
#include "app/TransferJob.h"
#include "bench/WaitForTheWindow.h"
#include "platform/fs/CurrentDirectory.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/qt/QtDialogView.h"
#include "platform/ui/qt/QtPlatform.h"
#include "resources/Resources.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_window_put SETTINGS_FOLDER GAME\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    UseQtMessageBoxes(false);
    InstallQtPlatform();
    MessageRecorder messages;
    const std::string game = argv[2];
    SetCurrentDirectory(argv[1]);
    bool selected = false;
    ExpectQtDialog(IDD_MAIN, [&](Dialog& dialog, QtDialogView& view) {
        auto& window = static_cast<MainDlg&>(dialog);
        // Update and the copy run on the window's worker: each is waited for.
        window.UserClicks(IDC_UPDATE);
        bench::WaitUntilTheWindowIsIdle();
        for (int i = 0; i < window.LocalList.GetCount(); ++i)
            if (MainDlg::GameNameFromEntry(window.LocalList.GetText(i)) == game) {
                window.UserSelects(IDC_LOCAL_LIST, {i});
                selected = true;
            }
        window.UserClicks(IDC_COPY_TO_XBOX);
        bench::WaitUntilTheWindowIsIdle();
        view.close();
    });
    theApp.InitInstance();
    const bool quiet = selected && messages.Texts().empty();
    if (!quiet)
        std::fprintf(stderr, "bench_window_put: %s\n",
                     selected ? messages.Texts().front().c_str() : "the game is not in the local list");
    RemoveQtPlatform();
    std::fflush(nullptr);
    _exit(quiet ? 0 : 1);
}
