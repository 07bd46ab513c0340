// The design preview: every page rendered one below the other, shown in a box that scrolls vertically.
#pragma once

#include <QLabel>
#include <QScrollArea>

#include "Forms.h"
#include "Graphics.h"

class TForm_Preview : public TForm
{
public:
    // Stays above its owner, the editor, which it keeps from use while it is open.
    explicit TForm_Preview(QWidget* owner = nullptr);

    // Shows a copy of the picture; Img_Preview takes its size.
    void Picture_Set(const TBitmap& Picture);

    // Where the editor puts the window: half the editor's client width (ties to even) up to 800 pixels
    // wide, the host panel's height, its right edge 8 pixels beyond the host's, its top at the host's top
    // plus the screen y of the editor's top menu.
    void Place(int EditorClientWidth, const QRect& Host, int TopMenuScreenY);

    QScrollArea* SB_Base;
    QLabel* Img_Preview;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
};
