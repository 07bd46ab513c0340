// The font record the drawn controls keep for their captions, turned into a QFont where they draw.
#pragma once

#include <QColor>
#include <QFont>

#include "Types.h"

enum TFontStyle : uint8_t
{
    fsBold = 0x01,
    fsItalic = 0x02,
    fsUnderline = 0x04,
    fsStrikeOut = 0x08
};
using TFontStyles = uint8_t; // TFontStyle bits

struct TFont
{
    String Name = "Tahoma";
    // Pixels. A negative height is the character height, a positive one the cell height; both are taken as
    // the em size here, which is what the character height means to fontconfig's fonts.
    int32_t Height = -11;
    TFontStyles Style = 0;
    TColor Color = clBlack;

    QFont QtFont() const
    {
        QFont f(QString::fromStdString(Name));
        f.setPixelSize(Height == 0 ? 11 : (Height < 0 ? -Height : Height));
        f.setBold((Style & fsBold) != 0);
        f.setItalic((Style & fsItalic) != 0);
        f.setUnderline((Style & fsUnderline) != 0);
        f.setStrikeOut((Style & fsStrikeOut) != 0);
        return f;
    }
    QColor QtColor() const { return QColor(Color & 0xFF, (Color >> 8) & 0xFF, (Color >> 16) & 0xFF); }
};
