#include "GuiTestSupport.h"

#include <QDir>
#include <QTest>

void SaveScreenshot(QWidget& window, const QString& name)
{
    const QString folder = QStringLiteral(QUAYLIFT_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    window.grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

void TypeInto(QtDialogView& view, int id, const QString& text)
{
    auto* edit = ControlWidget<QLineEdit>(view, id);
    if (edit == nullptr)
        return;
    edit->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(edit, text);
}

void ClickButton(QtDialogView& view, int id)
{
    if (auto* button = ControlWidget<QPushButton>(view, id))
        QTest::mouseClick(button, Qt::LeftButton);
}

void PressKey(QtDialogView& view, Qt::Key key)
{
    QWidget* target = view.focusWidget() != nullptr ? view.focusWidget() : &view;
    QTest::keyClick(target, key);
}
