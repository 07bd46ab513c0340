// Keys, mouse, wheel and focus; the rubber band; the hover preview; drags out as file lists and drops in.
#include "VCL_Photo_Browser.h"

#include "Brw_Text.h"

#include "VCL_DragDropImg.h"
#include "VCL_Lang.h"
#include "VCL_Photo_Browser_Exif.h"
#include "_xSysUtils.h"
#include "_xSystem_Win_Forms.h"
#include "_xSystem_Win_Services.h"

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QThread>
#include <QTouchEvent>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

// The edges count as part of both rectangles, so a band that merely touches a cell hits it.
bool overlap(const TRect& a, const TRect& b)
{
    return a.Left <= b.Right && b.Left <= a.Right && a.Top <= b.Bottom && b.Top <= a.Bottom;
}

// A band can be dragged in any direction, so its two corners are sorted into left, top, right and
// bottom before overlap sees them.
TRect ordered(TPoint a, TPoint b)
{
    return TRect{std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y)};
}

} // namespace

// ---- keyboard ----

void TPhoto_Browser::scroll_into_view(int Index, bool Down)
{
    // v1 and v2 are the top and bottom of the visible page, c1 and c2 those of the cell, all in
    // content coordinates.
    const int v1 = m_top, v2 = m_top + m_page_h;
    const int c1 = m_db->Slots[Index].CellY, c2 = c1 + CellHeight();
    if (!Down) {
        // Moving up, a cell at or above the page's top edge is brought down to 10 pixels below it.
        if (c1 <= v1 && c2 <= v2)
            m_top = c1 - 10;
    } else if (c1 >= v1 && c2 > v2)
        m_top = m_top + c2 + 10 - v2;
    else if (c1 == v1 && c2 <= v2)
        m_top -= 10;
    m_top = std::max(0, m_top);
}

// Works out the target photo for a navigation key, moves cursor, anchor and selection there, and
// returns false when nothing moved, so the caller can skip the redraw. Photo numbers start at 1.
// It does not paint; that is left to keyPressEvent.
bool TPhoto_Browser::Nav_Key(int Key)
{
    const int count = m_db->Count;
    if (count == 0)
        return false;
    int cols, rows, cw, ch;
    Calc_Grid(count, width() - m_scroll->width(), cols, rows, cw, ch);
    // The cells are placed anew first because scroll_into_view reads their CellY.
    Place_Items(cols, rows);
    // The stored cursor may lie outside 1 to count, for example after photos were removed, and the
    // slots are indexed with what is derived from it.
    const int cursor = std::clamp(m_cursor, 1, count);
    // With 3 columns, photo 7 is in column 6 % 3 + 1 = 1 and row 6 / 3 + 1 = 3.
    const int col = (cursor - 1) % cols + 1, row = (cursor - 1) / cols + 1;
    const int per_page =
        static_cast<int>(std::nearbyint(static_cast<double>(m_page_h) / (CellHeight() + 10)));
    // Selects anew around photo n. With Shift held the anchor stays where it was, so the range
    // grows or shrinks from there, unless always_anchor is set. The sign of scroll gives the
    // direction for scroll_into_view, and 0 leaves m_top alone.
    const auto move_to = [&](int n, bool always_anchor, int scroll) {
        Unselect_All();
        m_cursor = n;
        m_db->Current = n;
        if (always_anchor || !m_shift_key)
            m_anchor = n;
        Select_Range();
        if (scroll != 0)
            scroll_into_view(n, scroll > 0);
        return true;
    };
    switch (Key) {
    case Qt::Key_PageUp: {
        if (row == 1)
            return false;
        // A page step is one row less than a page, so one row stays in sight. With 3 columns and 4
        // rows to a page, photo 16 goes to 16 - 9 = 7; photo 5 would give -4 and goes to column 2
        // of the top row instead.
        int n = cursor - (per_page - 1) * cols;
        if (n < 1) {
            n = col;
            if (n > count)
                return false;
        }
        return move_to(n, true, -1);
    }
    case Qt::Key_PageDown:
        return move_to(std::min(count, cursor + (per_page - 1) * cols), true, 1);
    case Qt::Key_End:
        // No scrolling here or for Home: keyPressEvent has already set m_top.
        return move_to(count, false, 0);
    case Qt::Key_Home:
        return move_to(1, false, 0);
    case Qt::Key_Left:
        return cursor <= 1 ? false : move_to(cursor - 1, false, -1);
    case Qt::Key_Up:
        return row == 1 ? false : move_to(cursor - cols, false, -1);
    case Qt::Key_Right:
        return cursor >= count ? false : move_to(cursor + 1, false, 1);
    case Qt::Key_Down:
        // With 10 photos in 4 columns, Down from photo 8 would reach 12. A plain press then goes
        // to the last photo, 10, while with Shift held the cursor stays put.
        if (m_shift_key)
            return cursor + cols > count ? false : move_to(cursor + cols, false, 1);
        return move_to(std::min(count, cursor + cols), false, 1);
    // Called after a deletion to put the cursor near the gap. Anchor 4 and cursor 6 give photo 4,
    // or photo 3 if just 3 are left.
    case Qt::Key_Delete: {
        const int n = std::min(m_anchor, m_cursor);
        return move_to(n >= count ? count : std::max(1, n), true, 0);
    }
    default:
        return false;
    }
}

namespace {

// The colour keys of the numeric pad: what each adds to C, M, Y and D, in steps of the key step. The
// decimal key gives a comma in some layouts.
struct TColour_Key
{
    int Key;
    int C, M, Y, D;
};
constexpr TColour_Key Colour_Keys[] = {
    {Qt::Key_0, 0, 0, 0, -3},     {Qt::Key_1, 0, 0, 0, -1},    {Qt::Key_3, 0, 0, 0, 1},
    {Qt::Key_4, 1, 0, 0, 0},      {Qt::Key_5, 0, 1, 0, 0},     {Qt::Key_6, 0, 0, 1, 0},
    {Qt::Key_7, -1, 0, 0, 0},     {Qt::Key_8, 0, -1, 0, 0},    {Qt::Key_9, 0, 0, -1, 0},
    {Qt::Key_Period, 0, 0, 0, 3}, {Qt::Key_Comma, 0, 0, 0, 3},
};

String key_text(const QKeyEvent* e)
{
    return QKeySequence(e->keyCombination()).toString(QKeySequence::PortableText).toStdString();
}

} // namespace

void TPhoto_Browser::view_event()
{
    OnInfoBarChange(this, m_mode == bmImage ? etZoom : etTrim, TEventSize(0), "", 0, 0);
}

// Returns true when the key has been dealt with, which ends keyPressEvent. The keypad modifier
// tells the pad's digits from those of the main row, which are not colour keys.
bool TPhoto_Browser::keypad_key(const QKeyEvent* e)
{
    if (!(e->modifiers() & Qt::KeypadModifier))
        return false;
    const int key = e->key();
    const TColour_Key* colour = nullptr;
    for (const TColour_Key& c : Colour_Keys)
        if (c.Key == key)
            colour = &c;
    if (!colour && key != Qt::Key_2 && key != Qt::Key_Plus && key != Qt::Key_Minus)
        return false; // Enter, and the pad's arrows and Delete while Num Lock is off, act as their own keys
    // A protected browser still swallows the key, so it does not go on to the other handling.
    if (m_input_protect)
        return true;
    debug("Key " + key_text(e));
    if (colour) {
        // Ctrl wins over Alt.
        const int step = e->modifiers() & Qt::ControlModifier ? 3 : e->modifiers() & Qt::AltModifier ? 2 : 1;
        // The table's values are multiplied by the step: the pad's 0 changes D by -3, with Alt by
        // -6 and with Ctrl by -9.
        CMYD_Step(Prn_CMYD_Pack(colour->C * step, colour->M * step, colour->Y * step, colour->D * step));
    } else if (key == Qt::Key_2)
        CMYD_Reset();
    else
        Copy_Step(key == Qt::Key_Plus);
    Refresh_View();
    return true;
}

// The Ctrl and Shift flags are set and cleared by those keys' own presses and releases, and every other key
// and every click puts them right from the modifiers it carries: a release that goes to another window (the
// question of Ctrl+D or Delete, a menu) never reaches the browser, and a flag left set would turn the next
// plain click into a Ctrl or Shift click.
void TPhoto_Browser::held_keys_follow(Qt::KeyboardModifiers Modifiers)
{
    m_ctrl = (Modifiers & Qt::ControlModifier) != 0;
    m_shift_key = m_shift_band = (Modifiers & Qt::ShiftModifier) != 0;
}

void TPhoto_Browser::keyPressEvent(QKeyEvent* e)
{
    m_infobar->Bar_Hide();
    // Shift and Ctrl are left to their own cases below, which set just the flag of the key that
    // was pressed.
    if (e->key() != Qt::Key_Shift && e->key() != Qt::Key_Control)
        held_keys_follow(e->modifiers());
    if (keypad_key(e))
        return;
    const int key = e->key();
    // An exact comparison, so Ctrl+Shift+A is not taken for Ctrl+A.
    const bool ctrl_alone = e->modifiers() == Qt::ControlModifier;
    int first = 0;
    switch (key) {
    case Qt::Key_Backspace:
        if (!m_input_protect) {
            debug("Key 0::Clear");
            CMYD_Clear();
            Refresh_View();
        }
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!m_input_protect && Count_Selected(first) > 0) {
            debug("Key Return");
            view_event();
        }
        return;
    case Qt::Key_Shift:
        debug("Shift Dn : SelInx " + std::to_string(m_db->Current));
        m_shift_key = m_shift_band = true;
        return;
    case Qt::Key_Control:
        debug("Ctrl Dn");
        m_ctrl = true;
        return;
    case Qt::Key_Escape:
        debug("Key Esc");
        Stop();
        return;
    case Qt::Key_Space:
        if (!m_input_protect && !SkipPrint) {
            debug("Key Space");
            Toggle_Skip();
            Refresh_View();
        }
        return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
        debug("Key " + key_text(e));
        if (Nav_Key(key)) {
            // The move may have scrolled the page, which shifts the cells in view and not just the
            // two whose selection changed.
            m_redraw_all = true;
            Refresh_View();
        }
        return;
    case Qt::Key_End:
        debug("Key End");
        m_top = std::max(0, m_content_h - m_page_h);
        if (Nav_Key(key))
            Refresh_View();
        return;
    case Qt::Key_Home:
        debug("Key Home");
        m_top = 0;
        if (Nav_Key(key))
            Refresh_View();
        return;
    case Qt::Key_Delete:
        // Three conditions must hold: no delete protection, no input protection, and Delete among
        // the offered menu items. The navigation comes after the deletion because it needs the new
        // count.
        if (!DeleteProtect && !m_input_protect && (PopUpItems & Pi(piDelete))) {
            debug("Key Delete");
            Delete_Selected();
            if (Nav_Key(key))
                Refresh_View();
        }
        return;
    case Qt::Key_F5:
        debug("Key F5");
        popup_refresh();
        m_top = 0;
        return;
    default:
        break;
    }
    if (ctrl_alone && key == Qt::Key_A) {
        debug("Key Ctrl+A");
        Select_All();
        Refresh_View();
    } else if (ctrl_alone && key == Qt::Key_D) {
        // Deletes where the menu offers no Delete: it asks, but looks at none of the protections.
        debug("Key Ctrl+D");
        Delete_Selected();
    } else if (ctrl_alone && key == Qt::Key_E) {
        debug("Key Ctrl+E");
        Unselect_All();
        Refresh_View();
    } else
        QWidget::keyPressEvent(e);
}

void TPhoto_Browser::keyReleaseEvent(QKeyEvent* e)
{
    if (e->key() != Qt::Key_Shift && e->key() != Qt::Key_Control)
        held_keys_follow(e->modifiers());
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        debug("Key Return Up");
        break;
    case Qt::Key_Shift:
        m_shift_key = m_shift_band = false;
        debug("Shift Up");
        break;
    case Qt::Key_Control:
        m_ctrl = false;
        debug("Ctrl Up");
        break;
    default:
        QWidget::keyReleaseEvent(e);
    }
}

// Throws the thumbnail cache away and reads the folder again. The cache is switched off while its
// file is deleted and must be on again before Rescan.
void TPhoto_Browser::popup_refresh()
{
    m_cache->SetActive(false);
    debug("Popup_Refresh.FCacheDB:False");
    Sys_File_Delete(m_cache->FileName(), 1);
    m_cache->SetActive(true);
    debug("Popup_Refresh.FCacheDB:True");
    Rescan();
}

// ---- mouse ----

void TPhoto_Browser::select_photo(int I, TShiftState Shift)
{
    TImgInfo& s = m_db->Slots[I];
    // Ctrl toggles this one photo and leaves anchor and cursor alone. Shift moves the cursor but
    // keeps the anchor, so the range runs from the earlier photo. A plain press on a photo that is
    // already selected changes nothing, so a drag begun with it still carries the whole selection.
    if (m_ctrl)
        s.Selected = s.Selected ? 0 : 1;
    else if (m_shift_key) {
        Unselect_All();
        m_cursor = I;
        Select_Range();
    } else if (!s.Selected) {
        Unselect_All();
        s.Selected = 1;
        m_db->Current = m_anchor = m_cursor = I;
    }
    // Ctrl has just taken the photo out of the selection. In image mode its print count goes back
    // to 0, and OnFileSelected is not raised.
    if (!s.Selected) {
        if (m_mode == bmImage) {
            s.Count = 0;
            m_infobar->Bar_Hide();
        }
        Refresh_View();
        return;
    }
    if (m_mode == bmImage) {
        m_db->Current = I;
        debug("Sel Inx:" + std::to_string(I));
        s.Count = PrintNo;
    }
    Refresh_View();
    if (OnFileSelected) {
        // Pending events run first, which lets the new selection be painted before the handler
        // starts its work.
        Application_ProcessMessages();
        // The bitmap lives just until the end of this block, so a handler that wants to keep the
        // picture has to copy it.
        TBitmap thumb;
        thumb.SetPixelFormat(pf32bit);
        TImgInfo info{};
        const String name = m_db->Slots[I].FileName.Get();
        m_cache->DB_Get(name, &thumb, info, m_thumb_size);
        OnFileSelected(this, Shift, m_directory + Brw_File_Part(name),
                       static_cast<TPaper_Size>(m_db->Slots[I].PaperSize), &thumb);
        Application_ProcessMessages();
    }
}

// Takes X and Y in view coordinates. Hit_Test and the stored points use content coordinates, hence
// y = Y + m_top, so they stay right when the page scrolls while the button is held.
void TPhoto_Browser::mouse_down(TMouseButton Button, TShiftState Shift, int X, int Y, bool Double)
{
    setFocus();
    Hover_Reset();
    const int y = Y + m_top;
    int part = 0;
    const int i = Hit_Test(TPoint{X, y}, part);
    m_mouse_down = true;
    m_down_point = TPoint{X, y};
    if (Double && Button == mbLeft) {
        debug("## Double Click");
        // The second press of a double click is merely noted; mouse_up does the viewing when the
        // button is released. Clearing m_mouse_down keeps a small movement in between from
        // starting a drag.
        m_double_pending = true;
        m_mouse_down = false;
        return;
    }
    if (Button == mbRight) {
        popup_open(X, Y, i, part);
        return;
    }
    if (part == 1 && i > 0)
        select_photo(i, Shift);
    else if (part == 2 && i > 0) {
        if (m_mode == bmImage)
            m_db->Current = i;
    } else if (part == 0) {
        // Ctrl held during the press keeps the selection as it is.
        if (!m_band && !m_ctrl) {
            Unselect_All();
            Refresh_View();
        }
        m_infobar->Bar_Hide();
        // Marks from an earlier band are cleared, or Band_Commit could select photos that this
        // band does not touch.
        for (int k = 1; k <= m_db->Count; ++k)
            m_db->Slots[k].RubberBand = 0;
        m_band = true;
        // Both corners start at the press point; mouse_move and band_autoscroll then move the
        // second one.
        m_band_a = m_band_b = TPoint{X, y};
    }
}

// Shows the items that PopUpItems allows and that make sense at the clicked place, settles the
// selection, and opens the menu at the mouse position.
void TPhoto_Browser::popup_open(int X, int Y, int Index, int Part)
{
    const auto show = [&](TPopUpItem item, bool visible) { m_items[item]->setVisible(visible); };
    const auto has = [&](TPopUpItem item) { return (PopUpItems & Pi(item)) != 0; };
    if (Part == 1 && Index > 0) {
        show(piView, has(piView));
        show(piExif, has(piExif) && m_db->Slots[Index].Format == fmtJpg);
        show(piSelect, has(piSelect));
        show(piUnselect, has(piUnselect));
        // FileDelete brings up the item even when PopUpItems lacks it.
        show(piDelete, has(piDelete) || FileDelete);
        show(piSelectAll, has(piSelectAll));
        show(piUnselectAll, has(piUnselectAll));
        show(piRefresh, has(piRefresh));
        int first;
        // With several photos selected the whole selection is kept for the menu's commands. With
        // one or none, the clicked photo becomes the selection.
        if (Count_Selected(first) <= 1) {
            Unselect_All();
            m_db->Slots[Index].Selected = 1;
            m_db->Current = m_anchor = m_cursor = Index;
            Refresh_View();
        } else
            m_db->Current = m_anchor = m_cursor = Index;
    } else {
        show(piView, has(piView));
        for (TPopUpItem it : {piExif, piSelect, piUnselect, piDelete})
            show(it, false);
        show(piSelectAll, has(piSelectAll));
        show(piUnselectAll, has(piUnselectAll));
        show(piRefresh, has(piRefresh));
        // An empty browser opens no menu.
        if (m_db->Count == 0)
            return;
        Unselect_All();
        Refresh_View();
    }
    m_popup_point = TPoint{X, Y};
    m_menu->popup(mapToGlobal(QPoint(X, Y)));
}

// Serves hovering, touch, the rubber band and the start of a drag, in that order; a pending touch
// or an open band returns before the status and info bars are updated.
void TPhoto_Browser::mouse_move(TShiftState Shift, int X, int Y, Qt::MouseButtons Buttons)
{
    int part = 0;
    const int i = Hit_Test(TPoint{X, Y + m_top}, part);
    // Each move restarts the wait for the preview, and the fields are then filled again for the
    // photo now under the mouse.
    Hover_Reset();
    m_hint.Cursor = TPoint{X, Y};
    if (part == 1 && i >= 0 && i > 0) {
        const TImgInfo& s = m_db->Slots[i];
        m_hint.FileName = m_directory + Brw_File_Part(s.FileName.Get());
        // Cell positions are kept in content coordinates; taking m_top away gives the place in the
        // view, which Hover_Tick turns into a screen position.
        m_hint.Rect = TRect{s.CellX, s.CellY - m_top, s.CellX + m_thumb_size, s.CellY + CellHeight() - m_top};
    } else
        m_hint.FileName.clear();
    if (OnMouseMove)
        OnMouseMove(this, Shift, X, Y);
    if (m_touch_pending) {
        const int dx = X - m_touch_start.X, dy = Y - m_touch_start.Y;
        // While Touch_Move returns true the finger is scrolling. Once it counts as a sideways
        // movement, the distance decides about a drag. MyDragLen is compared with the squared
        // distance: at 100, a move of 8 across and 6 down gives exactly 100 and does not start a
        // drag yet, 9 and 6 give 117 and do.
        if (!Touch_Move(X, Y) && dx * dx + dy * dy > MyDragLen) {
            m_touch_pending = false;
            debug("BeginDrag Touch");
            begin_drag();
        }
        return;
    }
    // Current follows the pointer from here on; cursor, anchor and selection are not changed by
    // it.
    m_db->Current = i;
    const int y = Y + m_top;
    if (m_band) {
        m_band_b = TPoint{X, y};
        Band_Select(ordered(m_band_a, m_band_b), m_shift_band, PrintNo);
        m_redraw_all = true;
        update();
        // Paints the band at once. Events handled here can include further mouse moves, so this
        // method may be entered again.
        Application_ProcessMessages();
        // m_autoscroll keeps a move that arrives from within the scrolling loop from starting a
        // second loop.
        if (!m_autoscroll && m_mouse_down && (Y <= 0 || Y >= height()))
            band_autoscroll(Y <= 0);
        return;
    }
    if (part == 0 || i == 0) {
        m_infobar->Bar_Hide();
        m_status->SetPanel(2, String());
    } else if (part == 1) {
        m_infobar->Bar_Hide();
        const TImgInfo& s = m_db->Slots[i];
        const String name =
            m_mode == bmImage ? Brw_File_Part(s.FileName.Get()) : m_dsp->Pfn_Normalize(s.FileName.Get(), 1);
        char kb[32];
        // One decimal, at least four characters wide: 1536 bytes give " 1.5".
        std::snprintf(kb, sizeof kb, "%4.1f", static_cast<uint32_t>(s.FileSize) / 1024.0);
        String panel = Brw_Lang(251) + ":" + name + " " + Brw_Lang(252) + ":" + std::to_string(s.Width) +
                       "x" + std::to_string(s.Height) + "  " + Brw_Lang(253) + ":" + kb + "KB";
        // A photo of the shop's first edition is told by its print options, which its name hides in the
        // order text.
        const String edition = m_dsp->LabSettings.OrderEditions[0];
        if (m_mode == bmOrder && !edition.empty() &&
            QString::fromStdString(s.FileName.Get())
                .toUpper()
                .contains(QString::fromStdString("ORDERID" + edition).toUpper()))
            panel = m_dsp->Pfn_Describe(s.FileName.Get());
        m_status->SetPanel(2, panel);
        // The press point is in content coordinates, so y with m_top added is compared here and
        // not the view's Y.
        const int dx = X - m_down_point.X, dy = y - m_down_point.Y;
        if (MyDragDrop && m_mouse_down && (Buttons & Qt::LeftButton) && dx * dx + dy * dy > MyDragLen)
            begin_drag();
    } else if (part == 2 && !m_input_protect && m_mode == bmOrder) {
        const TImgInfo& s = m_db->Slots[i];
        m_infobar->Item_Show(
            TPoint{s.CellX, s.CellY + m_thumb_size - m_top}, s.FileName.Get(),
            m_dsp->Paper_Code(static_cast<TPaper_Size>(s.PaperSize)), s.Count,
            static_cast<TRetouchType>(s.RetouchType),
            m_dsp->Prn_Quality(m_dsp->Pfn_Get_Size(s.FileName.Get()), TPoint{s.Width, s.Height}), s.CMYD);
    }
}

// Ends whatever the press began: a pending touch, a double click or a band. Clearing m_mouse_down
// or m_band also stops band_autoscroll, which may be running further up the call stack.
void TPhoto_Browser::mouse_up(int X, int Y)
{
    m_touch_pending = false;
    if (m_double_pending) {
        m_double_pending = false;
        int part;
        // The photo under the mouse at the release counts, not the one at the press; off the
        // photos nothing is opened.
        const int i = Hit_Test(TPoint{X, Y + m_top}, part);
        if (i > 0) {
            m_db->Slots[i].Selected = 1;
            m_db->Current = i;
            view_event();
        }
        debug("Event::MouseDown::Double Click");
    }
    m_mouse_down = false;
    if (m_band) {
        m_band = false;
        Band_Commit();
        m_redraw_all = true;
        update();
    }
}

void TPhoto_Browser::mousePressEvent(QMouseEvent* e)
{
    // Must come before mouse_down, which reads the flags this sets.
    held_keys_follow(e->modifiers());
    const QPoint p = Ctl_Mouse_Pos(e);
    mouse_down(Ctl_Mouse_Button(e), Ctl_Shift_State(e), p.x(), p.y(), false);
}

void TPhoto_Browser::mouseDoubleClickEvent(QMouseEvent* e)
{
    held_keys_follow(e->modifiers());
    const QPoint p = Ctl_Mouse_Pos(e);
    mouse_down(Ctl_Mouse_Button(e), Ctl_Shift_State(e, true), p.x(), p.y(), true);
}

void TPhoto_Browser::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint p = Ctl_Mouse_Pos(e);
    mouse_move(Ctl_Shift_State(e), p.x(), p.y(), e->buttons());
}

void TPhoto_Browser::mouseReleaseEvent(QMouseEvent* e)
{
    const QPoint p = Ctl_Mouse_Pos(e);
    mouse_up(p.x(), p.y());
}

// Scrolls while the band is dragged beyond the top or bottom edge, faster the longer it stays there, until
// the button is released or the cursor comes back inside.
void TPhoto_Browser::band_autoscroll(bool Up)
{
    m_autoscroll = true;
    for (int k = 0; m_band && m_mouse_down; ++k) {
        // The pointer is asked for directly, because a mouse held still outside the window sends
        // no move events.
        const int y = mapFromGlobal(QCursor::pos()).y();
        if (Up ? y > 0 : y < height())
            break;
        const int before = m_top;
        // Scroll_By moves half the amount. The first five rounds ask for 30 and move 15 pixels
        // each, the next five ask for 60 and move 30.
        Scroll_By(Up ? 0 : 1, static_cast<int>(std::nearbyint((k / 5 + 1) * 30.0)));
        const int moved = m_top - before;
        // The band's free corner moves with the content by the distance really scrolled, which is
        // 0 once the end is reached.
        m_band_b.Y += moved;
        Band_Select(ordered(m_band_a, m_band_b), m_shift_band, PrintNo);
        m_redraw_all = true;
        update();
        // Without this the release would not be noticed and the loop would go on.
        Application_ProcessMessages();
        QThread::msleep(15);
    }
    m_autoscroll = false;
}

// Compares the cells with the band R, in content coordinates, and runs again for each change of
// the band. A plain band writes Selected directly, so photos it no longer covers drop out. An
// additive one marks its hits in RubberBand and leaves it to Band_Commit to turn the marks into a
// selection.
void TPhoto_Browser::Band_Select(const TRect& R, bool Additive, int V)
{
    for (int k = 1; k <= m_db->Count; ++k) {
        TImgInfo& s = m_db->Slots[k];
        const TRect c{s.CellX, s.CellY, s.CellX + m_thumb_size, s.CellY + CellHeight()};
        const bool hit = overlap(c, R);
        if (Additive) {
            s.RubberBand = hit;
            if (hit && s.Selected)
                s.Selected = 0;
        } else
            s.Selected = hit;
        if (m_mode == bmImage) {
            // In image mode the print count follows the band: 0 for photos outside both selection
            // and band, V for JPEG photos inside. Other formats inside keep the count they had.
            if (!s.Selected && !s.RubberBand)
                s.Count = 0;
            else if (s.Format == fmtJpg)
                s.Count = V;
        }
    }
}

void TPhoto_Browser::Band_Commit()
{
    // A plain band has already written Selected, so there are no marks to carry over.
    if (!m_shift_band)
        return;
    for (int k = 1; k <= m_db->Count; ++k)
        if (m_db->Slots[k].RubberBand) {
            m_db->Slots[k].Selected = 1;
            m_db->Slots[k].RubberBand = 0;
        }
}

// ---- wheel, scrolling, focus ----

void TPhoto_Browser::Wheel(int D)
{
    Hover_Reset();
    if (!m_scroll_needed)
        return;
    m_infobar->Bar_Hide();
    m_top -= static_cast<int>(std::nearbyint(D / 2.0));
    if (m_top < 0)
        m_top = 0;
    if (m_top + m_page_h >= m_content_h)
        m_top = std::max(0, m_content_h - m_page_h);
    m_redraw_all = true;
    update();
}

// Direction 0 scrolls up and other values down, by half of Amount since Wheel halves it.
void TPhoto_Browser::Scroll_By(int Direction, int Amount)
{
    Wheel(Direction == 0 ? Amount : -Amount);
}

void TPhoto_Browser::wheelEvent(QWheelEvent* e)
{
    Wheel(e->angleDelta().y());
}

void TPhoto_Browser::focusInEvent(QFocusEvent*)
{
    m_focused = true;
    if (m_db->Count > 0)
        m_redraw_all = true;
    // Closed rather than hidden: a window left open modally would keep its loop running out of sight.
    if (m_exif && m_exif->isVisible())
        m_exif->Close();
    update();
}

void TPhoto_Browser::focusOutEvent(QFocusEvent*)
{
    // Whatever is let go from here on goes to the window that took the keyboard.
    held_keys_follow(Qt::NoModifier);
    m_focused = false;
    if (m_db->Count > 0)
        m_redraw_all = true;
    update();
}

// ---- touch ----

void TPhoto_Browser::Touch_Down(int X, int Y)
{
    m_touch_top = m_top;
    m_touch_y = Y;
    m_touch_start = m_touch_last = TPoint{X, Y};
    m_touch_moved = TPoint{};
    m_touch_moves = 0;
    // Taken for a vertical scroll until Touch_Move has seen enough moves to judge.
    m_touch_vertical = true;
    m_touch_pending = true;
    int part = 0;
    const int i = Hit_Test(TPoint{X, Y + m_top}, part);
    if (part == 1 && i > 0) {
        for (int k = 1; k <= m_db->Count; ++k)
            m_db->Slots[k].Selected = 0;
        m_db->Slots[i].Selected = 1;
        m_db->Current = m_anchor = m_cursor = i;
        setFocus();
        Refresh_View();
    }
}

// Returns true when the move was used for scrolling and false once the touch counts as sideways,
// which then holds until the next Touch_Down.
bool TPhoto_Browser::Touch_Move(int X, int Y)
{
    ++m_touch_moves;
    m_touch_moved.X += std::abs(X - m_touch_last.X);
    m_touch_moved.Y += std::abs(Y - m_touch_last.Y);
    m_touch_last = TPoint{X, Y};
    // The first three moves are too few to decide. If the path by the fourth adds up to 30 across
    // and 12 down, the touch is sideways from then on.
    if (m_touch_moves > 3 && m_touch_vertical && m_touch_moved.Y < m_touch_moved.X)
        m_touch_vertical = false;
    if (!m_touch_vertical)
        return false;
    // The content follows the finger at twice its speed; the amount wraps as the 16-bit message field does.
    m_top = m_touch_top;
    // The distance is measured from the touch's start, which is why m_top is put back first. A
    // finger 50 pixels lower gives 200, Wheel halves it, and the page stands 100 above its
    // starting position.
    Wheel(static_cast<int16_t>(4 * (Y - m_touch_y)));
    return true;
}

bool TPhoto_Browser::event(QEvent* e)
{
    if (UIDevice == udTouch && e->type() == QEvent::TouchBegin) {
        const auto* t = static_cast<QTouchEvent*>(e);
        if (!t->points().isEmpty()) {
            const QPoint p = t->points().first().position().toPoint();
            debug("WMGestureNot " + std::to_string(p.x()) + "," + std::to_string(p.y()));
            Touch_Down(p.x(), p.y());
        }
        // Left to the default handling, which goes on as mouse input.
        e->ignore();
        return false;
    }
    return QWidget::event(e);
}

// ---- hover preview ----

void TPhoto_Browser::Hover_Reset()
{
    m_hint.Tick = 0;
    m_hint.FileName.clear();
    m_hint.Cursor = TPoint{};
}

// Advances the preview by one step. State 0 waits, 1 asks for the preview, 2 keeps it, 3 asks for
// its removal, and after 3 comes 0 again. Delay is counted in calls of this method.
uint8_t TPhoto_Browser::Hover_Tick()
{
    THintInfo& h = m_hint;
    ++h.Tick;
    switch (h.State) {
    case 0:
        if (h.Tick >= h.Delay && h.FileName != h.ShownName && !h.FileName.empty()) {
            h.State = 1;
            h.ShownName = h.FileName;
            h.ShownPoint = h.Cursor;
        }
        break;
    case 1:
    case 2:
        // The preview stays while the pointer is less than 5 pixels away on both axes. Shown at
        // 100,100 it survives a move to 104,96 but not one to 105,100.
        h.State =
            std::abs(h.Cursor.X - h.ShownPoint.X) < 5 && std::abs(h.Cursor.Y - h.ShownPoint.Y) < 5 ? 2 : 3;
        break;
    default:
        h.State = 0;
        break;
    }
    // A held button overrides the state worked out above and takes the preview down.
    if (m_mouse_down)
        h.State = 3;
    const QPoint g = mapToGlobal(QPoint(h.Rect.Right, h.Rect.Bottom));
    if (OnHintPreview && h.State == 1)
        OnHintPreview(this, TPoint{g.x(), g.y()}, true, h.FileName);
    else if (OnHintPreview && h.State == 3)
        OnHintPreview(this, TPoint{g.x(), g.y()}, false, h.FileName);
    return h.State;
}

void TPhoto_Browser::hover_timer()
{
    if (!OnHintPreview)
        return;
    Hover_Tick();
    // When the window is hidden or inactive, the pointer is elsewhere, or a button or drag is in
    // progress, the wait starts over and the handler is told to hide the preview.
    if (isVisible() && Sys_Form_Active(this) && Sys_Cursor_In_Control(this) && !m_dragging && !m_mouse_down)
        Hover_Tick();
    else {
        Hover_Reset();
        OnHintPreview(this, TPoint{0, 0}, false, String());
    }
}

// ---- dragging out, dropping in ----

void TPhoto_Browser::Drag_Picture(const TStringList& Files, TBitmap*& Picture, TColor Background, int S)
{
    if (!Picture)
        Picture = new TBitmap();
    std::vector<const TBitmap*> taken;
    std::vector<std::unique_ptr<TBitmap>> icons;
    for (const String& f : Files.Strings) {
        if (taken.size() == 3)
            break;
        // A file that cannot be found takes no place among the three.
        FileStat st;
        if (!GetFileStat(f, st))
            continue;
        // A document shows as its kind's icon, whatever its cell shows.
        const TFormat kind = Fmt_From_File(f, 1);
        if (kind == fmtIndd || kind == fmtPPT || kind == fmtXLS || kind == fmtHWP || kind == fmtZIP) {
            auto icon = std::make_unique<TBitmap>();
            if (TDSP_Effect::Doc_Icon_Load(icon.get(), kind)) {
                taken.push_back(icon.get());
                // taken holds plain pointers, so icons must keep the bitmaps alive until the
                // drawing is done. Moving the unique_ptr does not move the bitmap it owns.
                icons.push_back(std::move(icon));
                continue;
            }
        }
        int key = 0;
        // An exact match of the name is looked for first. The second loop runs just when that left
        // key at 0, and compares the bare file names.
        for (int k = 1; k <= m_db->Count && key == 0; ++k) {
            const String n = m_db->Slots[k].FileName.Get();
            if (n == f || n == Brw_File_Part(f))
                key = m_db->Slots[k].CellKey;
        }
        for (int k = 1; k <= m_db->Count && key == 0; ++k)
            if (Brw_File_Part(m_db->Slots[k].FileName.Get()) == Brw_File_Part(f))
                key = m_db->Slots[k].CellKey;
        taken.push_back(Cell_Picture(key));
    }
    const int n = static_cast<int>(taken.size());
    // With S at 100 and three pictures the square is 130 wide.
    const int side = S + 10 * n;
    Picture->SetPixelFormat(pf32bit);
    Picture->SetSize(side, side);
    Picture->Canvas()->FillRect(TRect{0, 0, side, side}, Background);
    // Drawn from last to first, so the first file ends up on top in the upper left corner. A null
    // picture leaves its place empty.
    for (int k = n; k >= 1; --k)
        if (taken[static_cast<size_t>(k - 1)])
            Picture->Canvas()->Draw(10 * (k - 1), 10 * (k - 1), *taken[static_cast<size_t>(k - 1)]);
    Picture->Canvas()->Release();
}

QMimeData* TPhoto_Browser::Drag_Data() const
{
    TStringList files;
    Get_Selected_Files(&files);
    // The list is made from the paths' bytes, percent-escaped, so a file name that is not UTF-8 reaches
    // the receiver as it is on disk; a decoded text would replace those bytes.
    QByteArray list;
    for (const String& f : files.Strings)
        list += "file://" + QByteArray::fromStdString(f).toPercentEncoding("/") + "\r\n";
    auto* data = new QMimeData();
    data->setData("text/uri-list", list);
    return data;
}

// Runs a whole drag, either through the OnStartDrag handler, which replaces the rest, or with Qt's
// own drag.
void TPhoto_Browser::begin_drag()
{
    // Cleared first, since the release that ends a drag may not reach the browser and later moves
    // would start another.
    m_mouse_down = false;
    if (OnStartDrag) {
        OnStartDrag(this);
        return;
    }
    TStringList files;
    TBitmap* picture = nullptr;
    Get_Drag_Files(&files, picture, m_color);
    if (files.Count() == 0) {
        delete picture;
        return;
    }
    auto* drag = new QDrag(this);
    // The drag takes ownership of the data, so it is not deleted here.
    drag->setMimeData(Drag_Data());
    if (picture && !picture->Empty())
        drag->setPixmap(QPixmap::fromImage(picture->Image()));
    // The pixmap has its own copy of the picture by now.
    delete picture;
    m_dragging = true;
    // Does not return until the drop or the cancel. Timers go on meanwhile, and m_dragging tells
    // hover_timer to show no preview.
    drag->exec(Qt::CopyAction);
    m_dragging = false;
}

void TPhoto_Browser::Files_Dropped(const TStringList& Files)
{
    // Stored before the call because the handler is given this member and not the caller's list.
    MyDragFiles = Files;
    if (OnMyDragDrop)
        OnMyDragDrop(this, MyDragFiles);
}

void TPhoto_Browser::dragEnterEvent(QDragEnterEvent* e)
{
    // Without acceptance here Qt would send no drop for this drag.
    if (e->mimeData()->hasUrls())
        e->acceptProposedAction();
}

void TPhoto_Browser::dropEvent(QDropEvent* e)
{
    TStringList files;
    // A drop that yields no files is left unaccepted.
    if (!m_drop->Read_Files(e->mimeData(), files) || files.Count() == 0)
        return;
    e->acceptProposedAction();
    Files_Dropped(files);
}
