// Runs GUI tests with a real QApplication; without a display of its own the
// offscreen platform is used. Messages are recorded by the tests, not shown.
#include <QApplication>
#include <QDir>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "GuiTestSupport.h"
#include "platform/ui/qt/QtPlatform.h"

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QString runtime = QDir::tempPath() + QStringLiteral("/quaylift-gui-tests-runtime");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    }
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    UseQtMessageBoxes(false);
    InstallQtPlatform();
    WatchForUnansweredWindows();
    const int result = RUN_ALL_TESTS();
    RemoveQtPlatform();
    return result;
}
