/*
 * Measures a font once and scales template coordinates by it in rounded integer arithmetic. The
 * constructor sets both base sizes and the conversions only read them. The font measured should be
 * the one the widgets use, or their text will not fit the boxes.
 */
#include "platform/ui/qt/DialogUnits.h"

#include <QFontMetrics>
#include <QStringList>

namespace {

// Rounds halves away from zero: 50 / 4 becomes (50 + 2) / 4 = 13, and -50 / 4 becomes -13. The
// 64-bit product cannot overflow.
int MulDiv(int number, int numerator, int denominator)
{
    const long long product = static_cast<long long>(number) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

} // namespace

DialogUnits::DialogUnits(const QFont& font)
{
    const QFontMetrics metrics(font);
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const int width = metrics.horizontalAdvance(letters);
    // For a width of 390, 390 / 26 is 15 and (15 + 1) / 2 gives 8.
    BaseX = (width / 26 + 1) / 2;
    BaseY = metrics.height();
    if (BaseX <= 0)
        BaseX = 7;
    if (BaseY <= 0)
        BaseY = 13;
}

int DialogUnits::X(int units) const
{
    return MulDiv(units, BaseX, 4);
}

int DialogUnits::Y(int units) const
{
    return MulDiv(units, BaseY, 8);
}

QRect DialogUnits::Rect(int x, int y, int width, int height) const
{
    return QRect(X(x), Y(y), X(width), Y(height));
}

QSize DialogUnits::Size(int width, int height) const
{
    return QSize(X(width), Y(height));
}

QFont DialogFont(const QString& family, int points)
{
    QFont font;
    if (family == QLatin1String("MS Shell Dlg") || family == QLatin1String("MS Sans Serif")) {
        font.setFamilies(QStringList{QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
        font.setStyleHint(QFont::SansSerif);
    } else {
        font.setFamily(family);
    }
    font.setPointSize(points > 0 ? points : 8);
    return font;
}
