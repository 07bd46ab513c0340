// The pictures of the small drawn controls (sliders, spin arrows, knob, picker faces, option strips), carried
// as resources under ":/Bitmap/<name>" and made by resources/ui/make_control_pictures.py, and the few
// drawing steps those controls share.
#pragma once

#include <QColor>
#include <QString>

#include "Font.h"
#include "Graphics.h"
#include "Types.h"

class QPainter;
class QRect;
class QWidget;

// Loads the picture (case-insensitive; a trailing ".bmp" is ignored) into Bmp as a 32-bit bitmap with its
// alpha channel; false, with Bmp left as it was, when there is no such picture.
bool Ui_Control_Picture_Load(const String& Name, TBitmap& Bmp);
// Row Row (from 0) of a strip of Rows equal rows, Round(height / Rows) high, as a 32-bit bitmap. A picture
// that is not 32-bit is first made 32-bit with alpha 255.
void Ui_Strip_Row(TBitmap& Strip, int Rows, int Row, TBitmap& Out);
// Text drawn with its top-left corner at (X, Y), transparent background.
void Ui_Text_Out(TBitmap& Bmp, int X, int Y, const QString& Text, const TFont& Font);
// Width and height of the text in the font.
int Ui_Text_Width(const QString& Text, const TFont& Font);
int Ui_Text_Height(const QString& Text, const TFont& Font);
// The bitmap painted on the widget at (0, 0).
void Ui_Paint_Bitmap(QWidget* Widget, const TBitmap& Bmp);
// A colour value with red in the low byte as the pixel value (B, G, R, A in memory), alpha 255.
uint32_t Ui_Pixel(TColor C);
// Qt's colour of a colour value, system colours resolved.
QColor Ui_QColor(TColor C);
// The colour as a style-sheet value ("#rrggbb").
QString Ui_Css_Colour(TColor C);
// A one-pixel raised or sunken edge around R (inclusive), in the button highlight and shadow colours.
void Ui_Draw_Edge(QPainter& P, const QRect& R, bool Sunken);
