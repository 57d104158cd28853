/*
 * Connects the toolkit-neutral desktop hooks to Qt and the session bus. InstallQtDesktop registers
 * one function per hook, and RemoveQtDesktop clears the same hooks. Functions that touch widgets
 * hand their work to the GUI thread and bring the result back through captured locals; the file
 * manager and notification calls go over D-Bus directly.
 */
#include "platform/ui/qt/QtDesktop.h"

#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QUrl>

#include "platform/ui/Desktop.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/GuiThread.h"
#include "platform/ui/qt/QtDialogView.h"

namespace {

QString FromText(const std::string& text)
{
    // The explicit length keeps text with embedded zero bytes whole.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

int ShowPopupMenu(const std::vector<MenuItemTemplate>& items)
{
    // Stays 0 when the menu is dismissed, so 0 means no choice and no item can use it as its
    // command id.
    int chosen = 0;
    RunOnGuiThread([&] {
        QMenu menu(QApplication::activeWindow());
        menu.setObjectName(QStringLiteral("popupMenu"));
        for (const MenuItemTemplate& item : items) {
            if (item.Separator) {
                menu.addSeparator();
                continue;
            }
            QAction* action = menu.addAction(FromText(item.Text));
            action->setObjectName(QStringLiteral("command%1").arg(item.CommandId));
            action->setEnabled(!item.Grayed);
            action->setData(item.CommandId);
        }
        if (QAction* action = menu.exec(QCursor::pos()))
            chosen = action->data().toInt();
        // exec runs its own event loop until the menu closes; the open dialogs are then brought up
        // to date at once.
        QtDialogView::SyncAll();
    });
    return chosen;
}

// The file manager's own interface selects the item; without one, the
// folder that holds it is opened.
bool OpenFileManager(const std::string& path)
{
    const QString file = FromText(path);
    QDBusInterface manager(QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
                           QStringLiteral("org.freedesktop.FileManager1"), QDBusConnection::sessionBus());
    if (manager.isValid()) {
        const QDBusMessage reply = manager.call(QStringLiteral("ShowItems"),
                                                QStringList{QUrl::fromLocalFile(file).toString()}, QString());
        // An error reply falls through to the folder, so for "/games/a.iso" the desktop is asked
        // to open "/games".
        if (reply.type() == QDBusMessage::ReplyMessage)
            return true;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(file).absolutePath()));
}

bool Notify(const std::string& summary, const std::string& body)
{
    QDBusInterface notifications(QStringLiteral("org.freedesktop.Notifications"),
                                 QStringLiteral("/org/freedesktop/Notifications"),
                                 QStringLiteral("org.freedesktop.Notifications"), QDBusConnection::sessionBus());
    if (!notifications.isValid())
        return false;
    // The 0 asks for a new notification instead of replacing one, and -1 leaves the time on screen
    // to the desktop.
    const QDBusMessage reply =
        notifications.call(QStringLiteral("Notify"), QStringLiteral("quaylift"), 0u, QStringLiteral("quaylift"),
                           FromText(summary), FromText(body), QStringList(), QVariantMap(), -1);
    return reply.type() == QDBusMessage::ReplyMessage;
}

// The desktop's own chooser of a folder or a file.
bool ChooseFile(const FileOpenRequest& request, std::string& path)
{
    QString chosen;
    RunOnGuiThread([&] {
        QWidget* parent = QApplication::activeWindow();
        chosen = request.Folder
                     ? QFileDialog::getExistingDirectory(parent, QString(), FromText(request.StartIn))
                     : QFileDialog::getOpenFileName(parent, QString(), FromText(request.StartIn));
        QtDialogView::SyncAll();
    });
    // An empty name means the user cancelled; path then keeps what the caller had in it.
    if (chosen.isEmpty())
        return false;
    const QByteArray bytes = chosen.toUtf8();
    path.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
    return true;
}

bool ActiveWindow()
{
    // The answer is read on the GUI thread, since Qt's widget state belongs to it; the local
    // receives it by reference.
    bool active = true;
    RunOnGuiThread([&] { active = QApplication::activeWindow() != nullptr; });
    return active;
}

} // namespace

void InstallQtDesktop()
{
    SetPopupMenuHandler(ShowPopupMenu);
    SetFileManagerHandler(OpenFileManager);
    SetNotificationHandler(Notify);
    SetActiveWindowHandler(ActiveWindow);
    SetFileOpenHandler(ChooseFile);
}

void RemoveQtDesktop()
{
    // Clears exactly the hooks that InstallQtDesktop sets; a hook added there needs its line here
    // too.
    SetPopupMenuHandler(nullptr);
    SetFileManagerHandler(nullptr);
    SetNotificationHandler(nullptr);
    SetActiveWindowHandler(nullptr);
    SetFileOpenHandler(nullptr);
}
