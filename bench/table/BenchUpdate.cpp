// The first Update of the main window as a whole process, for the ratio
// table (bench/ratio_table.py): starts the program's window (offscreen Qt)
// in SETTINGS, where config.txt points at the games folder and the Xbox,
// presses Update once, serves the window's events until the Update's work
// on the Xbox has ended (it runs on a worker) and closes the window. Exit
// status 0 when both lists hold the number of games given.
//
//   bench_update SETTINGS LOCAL_GAMES XBOX_GAMES

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "app/MainApp.h"
#include "app/MainDlg.h"
#include "app/OperationQueue.h"
#include "platform/fs/CurrentDirectory.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/qt/QtDialogView.h"
#include "platform/ui/qt/QtPlatform.h"
#include "resources/Resources.h"

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_update SETTINGS LOCAL_GAMES XBOX_GAMES\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    UseQtMessageBoxes(false);
    InstallQtPlatform();
    MessageRecorder messages;
    const int localGames = std::atoi(argv[2]);
    const int xboxGames = std::atoi(argv[3]);

    SetCurrentDirectory(argv[1]);
    int local = -1, xbox = -1;
    ExpectQtDialog(IDD_MAIN, [&](Dialog& dialog, QtDialogView& view) {
        auto& window = static_cast<MainDlg&>(dialog);
        window.UserClicks(IDC_UPDATE);
        while (RunningOperations() > 0) {
            QCoreApplication::processEvents();
            usleep(1000);
        }
        QCoreApplication::processEvents();
        QtDialogView::SyncAll();
        local = window.LocalList.GetCount();
        xbox = window.XboxList.GetCount();
        view.close();
    });
    theApp.InitInstance();
    RemoveQtPlatform();
    int status = 0;
    if (local != localGames || xbox != xboxGames) {
        std::fprintf(stderr, "bench_update: %d local and %d Xbox games listed, not %d and %d\n", local, xbox, localGames,
                     xboxGames);
        status = 1;
    }
    if (!messages.Texts().empty()) {
        std::fprintf(stderr, "bench_update: the window showed: %s\n", messages.Texts().front().c_str());
        status = 1;
    }
    std::fflush(nullptr);
    _exit(status);
}
