// quaylift-icons OUTDIR: writes the program's icon as OUTDIR/<N>x<N>/apps/quaylift.png
// for every size a Linux desktop looks for (the hicolor theme's layout), drawn
// by the same code as the window's icon. Runs without a display.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QString>

#include <cstdio>

#include "platform/ui/qt/AppIcon.h"

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: quaylift-icons OUTDIR\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QString out = QString::fromLocal8Bit(argv[1]);
    for (int size : AppIconSizes) {
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(out).arg(size);
        const QString file = folder + QStringLiteral("/quaylift.png");
        if (!QDir().mkpath(folder) || !DrawAppIcon(size).save(file, "PNG")) {
            std::fprintf(stderr, "quaylift-icons: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
