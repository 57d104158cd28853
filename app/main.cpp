#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "app/MainApp.h"
#include "platform/ui/qt/QtPlatform.h"

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quaylift"));
    QApplication::setDesktopFileName(QStringLiteral("quaylift"));
    InstallQtPlatform();
    theApp.InitInstance();
    RemoveQtPlatform();
    // A copy worker may still be running when the window closes: end the
    // process here rather than run static destructors under it.
    std::fflush(nullptr);
    _exit(0);
}
