// The colour picker button: speed-button behaviour of the main part, the drop-down part, and painting.
#include "VCL_ColorPicker.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>

#include <algorithm>

#include "Controls.h"
#include "SysColors.h"
#include "Ui_Control_Pictures.h"

// m_popup is the first field declared, so the popup's constructor runs before the picker's other
// fields have values; it may keep the pointer but must not read them.
TColorPicker::TColorPicker(QWidget* Owner) : QWidget(Owner), m_popup(new TColorPopup(this))
{
    setMouseTracking(true);
    resize(45, 22);
}

TColorPicker::~TColorPicker()
{
    // The picker owns the popup and deletes it while its own QWidget base still exists.
    delete m_popup;
}

void TColorPicker::DoDefaultEvent()
{
    if (OnDefaultSelect)
        OnDefaultSelect(this);
}

// An unchanged colour returns early, so an OnChange handler that sets the same colour again does
// not loop. A closed popup is not told; it gets the colour when it next opens.
void TColorPicker::SetSelectionColor(TColor C)
{
    if (C == m_color)
        return;
    m_color = C;
    update();
    if (m_dropped)
        m_popup->Set_Color(C);
    if (OnChange)
        OnChange(this);
}

// Opens or closes the popup. OnDropChanging can refuse either direction and still sees the old
// Dropped_Down value; OnDropChanged comes once the popup is shown or hidden.
void TColorPicker::Set_Dropped_Down(bool B)
{
    if (B == m_dropped)
        return;
    bool allowed = true;
    if (OnDropChanging)
        OnDropChanging(this, allowed);
    if (!allowed)
        return;
    // Stored before the popup is shown or hidden, so a nested call with the same value returns at
    // once.
    m_dropped = B;
    if (B) {
        m_state = bsDown;
        // The colour goes first because it decides the selected item, and a selected custom button
        // makes the popup larger; layout and showing follow.
        m_popup->Set_Color(m_color);
        m_popup->Layout();
        m_popup->Show_Below();
    } else {
        // Closing gives a button that is down in its group its exclusive look back instead of
        // plain up.
        m_state = m_down ? bsExclusive : bsUp;
        m_popup->hide();
    }
    if (OnDropChanged)
        OnDropChanged(this);
    update();
}

void TColorPicker::SetCaption(const QString& T)
{
    m_caption = T;
    // The old shortcut must go first: two live shortcuts on one key are ambiguous to Qt, and
    // neither would fire activated. "&Fill" gives Alt+F; a caption without a mnemonic leaves none.
    delete m_accelerator;
    m_accelerator = nullptr;
    const QKeySequence key = QKeySequence::mnemonic(T); // Alt with the letter after '&'
    if (!key.isEmpty()) {
        m_accelerator = new QShortcut(key, this);
        m_accelerator->setContext(Qt::WindowShortcut);
        QObject::connect(m_accelerator, &QShortcut::activated, this, [this] { Click_By_Accelerator(); });
    }
    update();
}

void TColorPicker::Click_By_Accelerator()
{
    if (!m_enabled || !isVisible() || !parentWidget() || !parentWidget()->isVisible())
        return;
    // Toggles a grouped button as a mouse click does. SetDown may refuse to release it, but the
    // click still runs.
    if (m_group != 0)
        SetDown(!m_down);
    Click();
}

void TColorPicker::Click()
{
    if (OnClick)
        OnClick(this);
    else if (m_action)
        m_action->Execute();
}

// The action is not owned, so it must outlive the link or be unlinked with null. Unlinking leaves
// the caption, hint and glyph already taken.
void TColorPicker::SetAction(TBasicAction* Action)
{
    m_action = Action;
    if (m_action)
        ActionChange();
}

// Caption, hint and glyph are filled in only while the button has none, so values set on the
// button win. The enabled state is taken on each call.
void TColorPicker::ActionChange()
{
    auto* action = dynamic_cast<TCustomAction*>(m_action);
    if (!action)
        return;
    if (m_caption.isEmpty())
        SetCaption(QString::fromStdString(action->Caption));
    if (m_hint.empty())
        m_hint = action->Hint;
    SetEnabled(action->Enabled);
    const TCustomImageList* images = action->ActionList ? action->ActionList->Images : nullptr;
    if (m_glyph.Empty() && images && action->ImageIndex >= 0 && action->ImageIndex < images->Count()) {
        TBitmap glyph;
        glyph.SetPixelFormat(pf32bit);
        glyph.SetSize(images->Width(), images->Height());
        // The picture is drawn over fuchsia, so uncovered pixels keep that colour. paintEvent
        // makes the colour of the bottom-left pixel transparent, which removes the fuchsia when
        // the picture leaves that corner free.
        glyph.Canvas()->FillRect(TRect{0, 0, images->Width(), images->Height()}, clFuchsia);
        glyph.Canvas()->Release();
        images->Draw(glyph, 0, 0, action->ImageIndex);
        SetGlyph(glyph);
    }
    update();
}

void TColorPicker::SetCustomText(const String& T)
{
    m_popup->SetCustomText(T);
}

void TColorPicker::SetDefaultText(const String& T)
{
    m_popup->SetDefaultText(T);
}

void TColorPicker::SetShowSystemColors(bool B)
{
    m_popup->SetShowSystemColors(B);
}

// Spacing inside the popup; SetSpacing is the gap between glyph and caption on the button.
void TColorPicker::SetPopupSpacing(int V)
{
    m_popup->SetSpacing(V);
}

void TColorPicker::SetDown(bool B)
{
    if (m_group == 0)
        B = false; // without a group a button is never down
    if (B == m_down)
        return;
    // Without m_allow_all_up the button that is down cannot be released directly, only by another
    // of its group going down.
    if (m_down && !B && !m_allow_all_up)
        return;
    m_down = B;
    if (B)
        Release_Group();
    m_state = B ? bsExclusive : bsUp;
    update();
}

// A group covers only pickers that are direct children of the same parent; equal numbers elsewhere
// do not interact.
void TColorPicker::Release_Group()
{
    QWidget* parent = parentWidget();
    if (!parent || m_group == 0)
        return;
    // TColorPicker has no meta-object of its own: findChildren<TColorPicker*> would hand back every widget.
    for (QWidget* w : parent->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (auto* other = dynamic_cast<TColorPicker*>(w);
            other && other != this && other->m_group == m_group) {
            // The whole group takes over the rule of the button just pressed.
            other->m_allow_all_up = m_allow_all_up;
            if (other->m_down) {
                // Cleared directly, because SetDown(false) would refuse when m_allow_all_up is
                // false.
                other->m_down = false;
                other->m_state = bsUp;
                other->update();
            }
        }
}

void TColorPicker::SetDropDownArrowColor(TColor C)
{
    m_arrow_color = C;
    update();
}

void TColorPicker::SetDropDownWidth(int V)
{
    m_drop_width = V;
    update();
}

void TColorPicker::SetFlat(bool B)
{
    m_flat = B;
    update();
}

void TColorPicker::SetTransparent(bool B)
{
    m_transparent = B;
    update();
}

void TColorPicker::SetGlyph(const TBitmap& Bmp)
{
    m_glyph.Assign(Bmp);
    update();
}

void TColorPicker::SetNumGlyphs(int V)
{
    // Four is the number of frames paintEvent can choose from, and at least one keeps the division
    // for the frame width valid.
    m_num_glyphs = std::clamp(V, 1, 4);
    update();
}

void TColorPicker::SetLayout(TButtonLayout L)
{
    m_layout = L;
    update();
}

void TColorPicker::SetMargin(int V)
{
    // -1 asks Layout_Content to work out the margin; lower values are ignored.
    if (V < -1)
        return;
    m_margin = V;
    update();
}

void TColorPicker::SetSpacing(int V)
{
    m_spacing = V;
    update();
}

void TColorPicker::SetIndicatorBorder(TIndicatorBorder B)
{
    m_border = B;
    update();
}

// Sets the picker's own flag, not Qt's, so events still arrive and the press and accelerator
// handlers check m_enabled themselves. Enabling again restores the exclusive look if the button
// was down.
void TColorPicker::SetEnabled(bool B)
{
    m_enabled = B;
    m_state = !B ? bsDisabled : (m_down ? bsExclusive : bsUp);
    update();
}

void TColorPicker::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !m_enabled)
        return;
    const QPoint p = Ctl_Mouse_Pos(e);
    // With a width of 45 and a drop-down part of 15, x from 31 on is the arrow and x = 30 still
    // the main part.
    if (p.x() > width() - m_drop_width) {
        m_arrow_press = true;
        if (!m_dropped) {
            // Paints at once instead of queueing, so the press shows before the drop handlers and
            // the popup run.
            repaint();
            Set_Dropped_Down(true);
        }
        return;
    }
    m_arrow_press = false;
    if (!m_down) {
        m_state = bsDown;
        update();
    }
    // Set only for the main part; move and release ignore presses on the arrow.
    m_dragging = true;
}

void TColorPicker::mouseMoveEvent(QMouseEvent* e)
{
    if (!m_dragging)
        return;
    const QPoint p = Ctl_Mouse_Pos(e);
    const bool inside = p.x() >= 0 && p.x() < width() && p.y() >= 0 && p.y() <= height();
    // The pressed look follows the pointer in and out during a drag, but a button already down in
    // its group stays exclusive.
    const TButtonState s = m_down ? bsExclusive : (inside ? bsDown : bsUp);
    if (s != m_state) {
        m_state = s;
        update();
    }
}

void TColorPicker::mouseReleaseEvent(QMouseEvent* e)
{
    if (!m_dragging)
        return;
    m_dragging = false;
    const QPoint p = Ctl_Mouse_Pos(e);
    const bool inside = p.x() >= 0 && p.x() < width() && p.y() >= 0 && p.y() <= height();
    // An ungrouped button springs back up, while a grouped one toggles when released inside.
    // Either way Click runs only for a release inside, so dragging out cancels.
    if (m_group == 0) {
        m_state = bsUp;
        if (inside) {
            m_mouse_in = false;
            update();
        }
    } else if (inside) {
        SetDown(!m_down);
    } else if (m_down) {
        m_state = bsExclusive;
    }
    update();
    if (inside)
        Click();
    // Leave events are ignored during a drag and a click handler can take long, so hover is read
    // afresh from the real cursor position.
    m_mouse_in = rect().contains(mapFromGlobal(QCursor::pos()));
}

void TColorPicker::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (m_down && OnDblClick)
        OnDblClick(this);
    // Qt sends a double click in place of the second press, so it is passed on as a press;
    // otherwise quick second clicks would be lost.
    mousePressEvent(e);
}

void TColorPicker::enterEvent(QEnterEvent*)
{
    if (m_flat && m_enabled) {
        m_mouse_in = true;
        update();
    }
}

void TColorPicker::leaveEvent(QEvent*)
{
    // Hover stays on during a drag; mouseReleaseEvent settles it afterwards.
    if (m_flat && m_enabled && !m_dragging) {
        m_mouse_in = false;
        update();
    }
}

// Places glyph and caption beside or above each other in the area left of the arrow. paintEvent
// and Indicator_Rect both call it with the same client area and offset, so the indicator stays
// aligned with what is drawn.
void TColorPicker::Layout_Content(QRect Client, QPoint Offset, QRect& GlyphRect, QRect& TextRect) const
{
    const QFontMetrics fm(font());
    const QSize glyph =
        m_glyph.Empty() ? QSize(0, 0) : QSize(m_glyph.Width() / m_num_glyphs, m_glyph.Height());
    const QSize text = m_caption.isEmpty() ? QSize(0, 0) : fm.size(Qt::TextSingleLine, m_caption);
    const bool horizontal = m_layout == blGlyphLeft || m_layout == blGlyphRight;
    const int client_len = horizontal ? Client.width() - m_drop_width : Client.height();
    const int glyph_len = horizontal ? glyph.width() : glyph.height();
    const int text_len = horizontal ? text.width() : text.height();
    // A gap makes sense only between two things, so without a caption or glyph it is 0, even when
    // set to -1.
    int spacing = (m_caption.isEmpty() || glyph_len == 0) ? 0 : m_spacing;
    int margin = m_margin;
    if (margin == -1 && spacing == -1) {
        // Both automatic: the free length is split into three equal parts. Length 60, glyph 16 and
        // text 20 leave 24, so margin and spacing are 8 and the text starts at 32.
        margin = spacing = (client_len - glyph_len - text_len) / 3;
    } else if (margin == -1) {
        // Centres the pair. A default 45 by 22 button has 41 - 15 = 26 for the main part; a
        // 16-pixel glyph without caption gets (26 - 16 + 1) / 2 = 5.
        margin = (client_len - glyph_len - spacing - text_len + 1) / 2;
    } else if (spacing == -1) {
        // With a fixed margin the text is centred in what is left after the glyph: length 60,
        // margin 4, glyph 16 and text 20 give a spacing of 10.
        spacing = (client_len - margin - glyph_len - text_len) / 2;
    }
    QPoint gp, tp;
    const int cw = Client.width() - m_drop_width, ch = Client.height();
    if (horizontal) {
        gp.setY((ch - glyph.height() + 1) / 2);
        tp.setY((ch - text.height() + 1) / 2);
        if (m_layout == blGlyphLeft) {
            gp.setX(margin);
            tp.setX(margin + glyph_len + spacing);
        } else {
            // Glyph right and glyph bottom measure the margin from the far edge, then put the text
            // before the glyph.
            gp.setX(cw - margin - glyph_len);
            tp.setX(gp.x() - spacing - text_len);
        }
    } else {
        gp.setX((cw - glyph.width() + 1) / 2);
        tp.setX((cw - text.width() + 1) / 2);
        if (m_layout == blGlyphTop) {
            gp.setY(margin);
            tp.setY(margin + glyph_len + spacing);
        } else {
            gp.setY(ch - margin - glyph_len);
            tp.setY(gp.y() - spacing - text_len);
        }
    }
    GlyphRect = QRect(Client.topLeft() + gp + Offset, glyph);
    TextRect = QRect(Client.topLeft() + tp + Offset, text);
}

QRect TColorPicker::Indicator_Rect() const
{
    QRect main = rect();
    if (m_flat)
        main.adjust(1, 1, -1, -1);
    else
        main.adjust(2, 2, -2, -2); // inside the push-button frame
    // Pressed content moves one pixel down and right, but not while the arrow part is the one
    // pressed.
    const QPoint off =
        ((m_state == bsDown || m_state == bsExclusive) && !m_arrow_press) ? QPoint(1, 1) : QPoint();
    QRect glyph, text;
    Layout_Content(main, off, glyph, text);
    if (!m_caption.isEmpty()) {
        // With a caption the indicator is a bar under the text, at most 6 pixels high and ending 2
        // pixels above the inner bottom edge. If the text ends at row 21 and the inner area at 27,
        // the bar covers rows 22 to 25.
        const int bottom = std::min(text.bottom() + 1 + 6, main.bottom() + 1 - 2);
        return QRect(QPoint(text.left(), text.bottom() + 1), QPoint(text.right(), bottom - 1));
    }
    // Without a caption it fills the main part: on a plain 45 by 22 button with no glyph, 20 by 14
    // pixels at (4, 4). A glyph then cuts its side off this area.
    QRect r = main.adjusted(0, 0, -(m_drop_width + 2), 0).adjusted(2, 2, -2, -2);
    if (!m_glyph.Empty()) {
        switch (m_layout) {
        case blGlyphLeft:
            r.setLeft(glyph.left() + m_glyph.Width() + 4);
            r.setTop(glyph.top());
            r.setBottom(glyph.bottom());
            break;
        case blGlyphRight:
            // QRect edges are inclusive, so the extra 1 keeps a full 4-pixel gap: a glyph starting
            // at 20 gives a right edge of 15.
            r.setRight(glyph.left() - 4 - 1);
            r.setTop(glyph.top());
            r.setBottom(glyph.bottom());
            break;
        case blGlyphTop:
            r.setTop(glyph.top() + glyph.height() + 4);
            break;
        case blGlyphBottom:
            r.setBottom(glyph.top() - 4 - 1);
            break;
        }
    }
    return r;
}

QPoint TColorPicker::Arrow_Origin() const
{
    // Centres the 6-pixel arrow: width 45 and part width 15 give 30 + 10 - 6 = 34, so its tip is
    // at x = 37, the middle of columns 30 to 44.
    const int x0 = width() - m_drop_width + (m_drop_width + 5) / 2 - 6;
    const int y0 = height() / 2;
    const bool shifted = (m_dropped && m_arrow_press) || (m_state == bsDown && !m_arrow_press);
    return shifted ? QPoint(x0 + 1, y0 + 1) : QPoint(x0, y0);
}

// Paints from back to front: frame, checked pattern, glyph, caption, indicator, arrow. A flat
// transparent button at rest draws no background, so its parent shows through.
void TColorPicker::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(font());
    const QRect client = rect().adjusted(0, 0, -1, -1);
    const int divider_x = width() - m_drop_width;
    const bool pressed = m_state == bsDown || m_state == bsExclusive;
    const QRect arrow_rect(QPoint(divider_x, 0), QPoint(width() - 1, height() - 1));
    // An etched line, shadow beside highlight; the pushed form moves one pixel right and down with
    // the sunken frame.
    auto divider = [&](bool pushed) {
        if (pushed) {
            p.setPen(Ui_QColor(clBtnShadow));
            p.drawLine(divider_x, 2, divider_x, height() - 4);
            p.setPen(Ui_QColor(clBtnHighlight));
            p.drawLine(divider_x + 1, 2, divider_x + 1, height() - 4);
        } else {
            p.setPen(Ui_QColor(clBtnShadow));
            p.drawLine(divider_x - 1, 1, divider_x - 1, height() - 3);
            p.setPen(Ui_QColor(clBtnHighlight));
            p.drawLine(divider_x, 1, divider_x, height() - 3);
        }
    };
    if (!m_flat) {
        p.fillRect(client, Ui_QColor(clSysBtnFace));
        // With the arrow pressed, the main part stays raised and only the arrow part sinks while
        // the popup is open.
        if (m_arrow_press) {
            Ui_Draw_Edge(p, QRect(QPoint(0, 0), QPoint(divider_x - 1, height() - 1)), false);
            Ui_Draw_Edge(p, arrow_rect, m_dropped);
            if (!m_dropped)
                divider(false);
        } else {
            Ui_Draw_Edge(p, client, pressed);
            divider(pressed);
        }
    } else {
        const bool framed = pressed || (m_mouse_in && m_state != bsDisabled);
        if (framed) {
            if (!m_transparent)
                p.fillRect(client, Ui_QColor(clSysBtnFace));
            if (m_arrow_press) {
                Ui_Draw_Edge(p, QRect(QPoint(0, 0), QPoint(divider_x - 1, height() - 1)), false);
                Ui_Draw_Edge(p, arrow_rect, m_dropped);
                if (!m_dropped)
                    divider(false);
            } else {
                Ui_Draw_Edge(p, client, pressed);
            }
        } else if (!m_transparent) {
            p.fillRect(client, Ui_QColor(clSysBtnFace));
        }
    }
    QRect main = rect().adjusted(m_flat ? 1 : 2, m_flat ? 1 : 2, m_flat ? -1 : -2, m_flat ? -1 : -2);
    const QPoint off = (pressed && !m_arrow_press) ? QPoint(1, 1) : QPoint();
    // A flat button that is down loses the pattern while hovered. The solid fill comes first
    // because the pattern brush leaves gaps.
    if (m_state == bsExclusive && (!m_flat || !m_mouse_in)) {
        QBrush check(Ui_QColor(clBtnHighlight), Qt::Dense4Pattern);
        p.fillRect(main.adjusted(0, 0, -m_drop_width, 0), Ui_QColor(clSysBtnFace));
        p.fillRect(main.adjusted(0, 0, -m_drop_width, 0), check);
    }
    QRect glyph, text;
    Layout_Content(main, off, glyph, text);
    if (!m_glyph.Empty()) {
        const int frame =
            m_state == bsDisabled ? 1 : (m_state == bsDown ? 2 : (m_state == bsExclusive ? 3 : 0));
        const int fw = m_glyph.Width() / m_num_glyphs;
        // A missing frame falls back to the first: with 2 glyphs a pressed button asks for frame 2
        // and gets frame 0.
        const int f = frame < m_num_glyphs ? frame : 0;
        // The glyph's bottom-left pixel is its transparent colour, as the platform's speed button has it.
        QImage img =
            m_glyph.Image().copy(f * fw, 0, fw, m_glyph.Height()).convertToFormat(QImage::Format_ARGB32);
        // Read before the loop clears that pixel. The comparison ignores alpha, and the ARGB
        // format lets matching pixels become fully transparent.
        const QRgb key = img.pixel(0, img.height() - 1);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if ((img.pixel(x, y) & 0xFFFFFF) == (key & 0xFFFFFF))
                    img.setPixel(x, y, 0);
        if (!m_transparent && m_state != bsExclusive)
            p.fillRect(QRect(glyph.topLeft(), img.size()), Ui_QColor(clSysBtnFace));
        // A glyph with its own disabled frame is drawn as it is; only a single-frame glyph needs
        // the embossed look.
        if (m_state == bsDisabled && m_num_glyphs == 1) {
            // Embossed: the glyph's shape in the highlight colour one pixel down-right, then in the shadow.
            QImage shape = img;
            for (const TColor c : {clBtnHighlight, clBtnShadow}) {
                const QRgb rgb = Ui_QColor(c).rgb();
                for (int y = 0; y < shape.height(); ++y)
                    for (int x = 0; x < shape.width(); ++x)
                        if (qAlpha(img.pixel(x, y)) != 0)
                            shape.setPixel(x, y, rgb);
                p.drawImage(glyph.topLeft() + (c == clBtnHighlight ? QPoint(1, 1) : QPoint()), shape);
            }
        } else {
            p.drawImage(glyph.topLeft(), img);
        }
    }
    if (!m_caption.isEmpty()) {
        if (m_state == bsDisabled) {
            p.setPen(Ui_QColor(clBtnHighlight));
            p.drawText(text.translated(1, 1), Qt::AlignCenter | Qt::TextShowMnemonic, m_caption);
            p.setPen(Ui_QColor(clBtnShadow));
        } else {
            p.setPen(palette().color(QPalette::ButtonText));
        }
        p.drawText(text, Qt::AlignCenter | Qt::TextShowMnemonic, m_caption);
    }
    const QRect ind = Indicator_Rect();
    p.setPen(Ui_QColor(clBtnShadow));
    switch (m_border) {
    case ibNone:
        p.fillRect(ind, Ui_QColor(m_color));
        break;
    case ibFlat:
        p.setBrush(Ui_QColor(m_color));
        // Qt's drawRect with a one-pixel pen reaches one pixel beyond the rectangle's right and
        // bottom, so the size is reduced to stay within the indicator.
        p.drawRect(ind.adjusted(0, 0, -1, -1));
        break;
    case ibSunken:
    case ibRaised: {
        Ui_Draw_Edge(p, ind, m_border == ibSunken);
        const QRect in = ind.adjusted(1, 1, -1, -1);
        if ((m_color & 0xFF000000u) == 0) {
            p.fillRect(in, Ui_QColor(m_color));
        } else {
            // No colour, the default colour and system colours show the checkered empty sample.
            p.fillRect(in, Qt::white);
            // Splits the sample into quarters and greys the top-left and bottom-right ones. For an
            // inner width of 18 the first covers columns 0 to 8 and the second 9 to 17, without
            // overlap.
            const QPoint c(in.left() + qRound(in.width() / 2.0), in.top() + qRound(in.height() / 2.0));
            p.fillRect(QRect(in.topLeft(), c - QPoint(1, 1)), QColor(0xCF, 0xCF, 0xCF));
            p.fillRect(QRect(c, in.bottomRight()), QColor(0xCF, 0xCF, 0xCF));
        }
        break;
    }
    }
    const QPoint a = Arrow_Origin();
    const QColor ac = m_state == bsDisabled ? Ui_QColor(clBtnShadow) : Ui_QColor(m_arrow_color);
    p.setPen(m_state == bsDisabled ? QPen(Qt::NoPen) : QPen(ac));
    // Replaces the brush that the flat indicator may have left set, or the arrow would be filled
    // with the selected colour.
    p.setBrush(ac);
    p.drawPolygon(QPolygon({a, a + QPoint(6, 0), a + QPoint(3, 3)}));
}
