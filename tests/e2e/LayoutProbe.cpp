// Tells the end-to-end test where to click: builds the main window's view
// from its template exactly as the program does, on the same display and with
// the same fonts, without putting it on the screen, and prints its size and
// the centres of its controls and list rows in window coordinates:
//
//   window <width> <height>
//   control <id> <x> <y>
//   row <list id> <row> <x> <y>
//
// Usage: e2e_layout_probe [rows [width height]]   (rows per list, default 8;
// the window made that large, as the user may make it)
#include <QApplication>
#include <QListWidget>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/ui/Dialog.h"
#include "platform/ui/qt/QtDialogView.h"
#include "resources/Resources.h"

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 8;

    Dialog dialog(DialogResource(IDD_MAIN));
    for (int list : {IDC_LOCAL_LIST, IDC_XBOX_LIST})
        for (int row = 0; row < rows; ++row)
            dialog.Item<ListBox>(list).AddString("[0.0 gigs] Probe " + std::to_string(100 + row));
    QtDialogView view(dialog);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();
    view.Sync();
    QApplication::processEvents();
    if (argc > 3) {
        view.resize(std::atoi(argv[2]), std::atoi(argv[3]));
        QApplication::processEvents();
    }

    std::printf("window %d %d\n", view.width(), view.height());
    for (const auto& control : dialog.Controls()) {
        const int id = control->GetDlgCtrlID();
        QWidget* widget = view.Widget(id);
        if (id <= 0 || widget == nullptr)
            continue;
        const QPoint centre = widget->mapTo(&view, widget->rect().center());
        std::printf("control %d %d %d\n", id, centre.x(), centre.y());
    }
    for (int id : {IDC_LOCAL_LIST, IDC_XBOX_LIST}) {
        auto* list = qobject_cast<QListWidget*>(view.Widget(id));
        for (int row = 0; list != nullptr && row < list->count(); ++row) {
            const QRect rect = list->visualItemRect(list->item(row));
            const QPoint centre = list->viewport()->mapTo(&view, rect.center());
            std::printf("row %d %d %d %d\n", id, row, centre.x(), centre.y());
        }
    }
    view.hide();
    return 0;
}
