#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

// Converts dialog units to pixels the classic way: the base width is the
// average width of "A".."Z" "a".."z" (rounded), the base height the font's
// height; one unit is a quarter of the base width across and an eighth of
// the base height down.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);

    int X(int units) const;
    int Y(int units) const;
    QRect Rect(int x, int y, int width, int height) const;
    QSize Size(int width, int height) const;
    int BaseWidth() const { return BaseX; }
    int BaseHeight() const { return BaseY; }

private:
    int BaseX;
    int BaseY;
};

// The font a template names, as this desktop has it ("MS Shell Dlg" is the
// dialog font: the desktop's sans-serif face at the template's size).
QFont DialogFont(const QString& family, int points);
