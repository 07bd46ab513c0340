// The grid: layout, hit test, the composition of each visible cell with its marks, the selection frames,
// the rubber band and the splash picture. A repaint never decodes a photo: cell pictures wait in the store.
#include "VCL_Photo_Browser.h"

#include "Brw_Text.h"

#include "VCL_Lang.h"
#include "_xGraphics_Effects.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

namespace {

// TColor keeps red in its lowest byte and blue in its third, so 0xDE7636 becomes QColor(54, 118,
// 222). Any bits above the third byte are dropped and the result is opaque.
QColor rgb(TColor c)
{
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// A frame of `width` pixels inside (l, t)-(r, b), right and bottom exclusive, written straight into the
// pixels: a painter per cell costs more than the whole rest of the cell.
void outline(TBitmap& bmp, int l, int t, int r, int b, TColor colour, int width)
{
    // The canvas is released before the rows are written directly. compose_cell keeps the same
    // order before each Fx_Tint_Rect.
    bmp.Canvas()->Release();
    // Red and blue change places here, since a 32-bit pixel holds alpha, red, green, blue from the
    // top byte down: 0xDE7636 gives 0xFF3676DE.
    const uint32_t px = 0xFF000000u | (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
    const auto fill = [&](int x0, int y0, int x1, int y1) {
        x0 = std::max(x0, 0);
        y0 = std::max(y0, 0);
        x1 = std::min(x1, bmp.Width());
        y1 = std::min(y1, bmp.Height());
        for (int y = y0; y < y1; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(bmp.ScanLine(y));
            // A rectangle wholly beside the bitmap leaves x1 below x0 after clipping. The inner
            // max turns that into an empty range, where std::fill would otherwise run past its
            // end.
            std::fill(row + x0, row + std::max(x0, x1), px);
        }
    };
    // A wider pen grows to both sides of the line, as the platform's pen does.
    const int in = width / 2, out = width - 1 - in;
    // Each band is in + 1 + out = width pixels thick. Width 2 gives in 1 and out 0, so both pixels
    // lie inside the rectangle; width 3 gives 1 and 1, so one pixel falls outside it. The bands
    // overlap at the corners, which changes nothing because the colour is opaque.
    fill(l - out, t - out, r + out, t + in + 1);
    fill(l - out, b - 1 - in, r + out, b + out);
    fill(l - out, t - out, l + in + 1, b + out);
    fill(r - 1 - in, t - out, r + out, b + out);
}

// The y passed in is the top of the text, while drawText wants the baseline, hence the ascent
// added to it.
void text_out(TCanvas* c, const char* face, int px, TColor colour, int x, int y, const String& text)
{
    QPainter* p = c->Painter();
    QFont f(face);
    f.setPixelSize(px);
    p->setFont(f);
    p->setPen(rgb(colour));
    p->drawText(x, y + QFontMetrics(f).ascent(), QString::fromStdString(text));
}

} // namespace

// Each column takes the cell width plus a gap of 10, and the last gap below the rows is the extra
// 10 in ContentH. With thumbnails of 145, a bar of 20, W 800 and N 12, this gives 800 / 155 = 5
// columns, 3 rows and a height of 3 * 175 + 10 = 535. Columns never drops below 1, which the
// divisions here and in Place_Items rely on.
void TPhoto_Browser::Calc_Grid(int N, int W, int& Columns, int& Rows, int& ContentW, int& ContentH) const
{
    if (W <= 0)
        W = 1;
    Columns = std::max(1, W / (m_thumb_size + 10));
    Rows = N / Columns + (N % Columns ? 1 : 0);
    ContentW = W;
    ContentH = Rows * (CellHeight() + 10) + 10;
}

// Slots count from 1 and fill the grid row by row. The positions are those in the whole content,
// unscrolled; drawing subtracts m_top later. With 5 columns, thumbnails of 145 and a bar of 20,
// photo 7 lands in column 1, row 1, at X 165 and Y 185.
void TPhoto_Browser::Place_Items(int Columns, int)
{
    for (int k = 1; k <= m_db->Count; ++k) {
        const int c = (k - 1) % Columns, r = (k - 1) / Columns;
        m_db->Slots[k].CellX = 10 + c * (10 + m_thumb_size);
        m_db->Slots[k].CellY = 10 + r * (CellHeight() + 10);
    }
}

// The result depends on m_scroll_needed, so Render_View settles that flag before it calls this.
// Neither side is ever below 1.
TPoint TPhoto_Browser::Visible_Size() const
{
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    const QSize screen_size = s ? s->size() : QSize(width(), height());
    int w = std::min(screen_size.width(), width()) - (m_scroll_needed ? m_scroll->width() : 0);
    int h = std::min(screen_size.height(), height()) -
            (m_show_status && m_status->isVisible() ? m_status->height() : 0);
    return TPoint{std::max(1, w), std::max(1, h)};
}

// P must be in content coordinates, with m_top already added to a window position, because the
// slots hold unscrolled places. The return value is the photo's index, or 0 in a gap or outside
// the grid. Part becomes 2 on the information bar, 1 on the picture itself and stays 0 on the
// empty margin around a picture, where the index is still returned.
int TPhoto_Browser::Hit_Test(TPoint P, int& Part) const
{
    Part = 0;
    for (int k = 1; k <= m_db->Count; ++k) {
        const TImgInfo& s = m_db->Slots[k];
        if (P.X < s.CellX || P.X > s.CellX + m_thumb_size || P.Y < s.CellY || P.Y > s.CellY + CellHeight())
            continue;
        const int x = P.X - s.CellX, y = P.Y - s.CellY;
        if (x >= 0 && x <= m_thumb_size && y >= m_thumb_size + 1 && y <= CellHeight())
            Part = 2;
        else if (x >= s.ThumbX && x <= s.ThumbX + s.ThumbW && y >= s.ThumbY && y <= s.ThumbY + s.ThumbH)
            Part = 1;
        return k;
    }
    return 0;
}

// The cell gets the full size, bar included, and its bar is drawn with an empty name and neutral
// values, so it has the layout of a real cell before its photo is known.
void TPhoto_Browser::Make_Placeholder(TBitmap& Cell)
{
    Cell.SetPixelFormat(pf32bit);
    Cell.SetSize(m_thumb_size, CellHeight());
    Cell.Canvas()->FillRect(TRect{0, 0, m_thumb_size, CellHeight()}, m_color);
    TPoint off;
    TDSP_Effect::Prn_Center_Offset(TPoint{m_thumb_size, m_thumb_size},
                                   TPoint{m_placeholder_pic.Width(), m_placeholder_pic.Height()}, off);
    Cell.Canvas()->Draw(off.X, off.Y, m_placeholder_pic);
    m_infobar->Item_Draw(Cell.Canvas(), TPoint{0, m_thumb_size}, String(), fmtEtc, 0, TPoint{}, ps04x06,
                         rtNone, pqNormal, 0);
    Cell.Canvas()->Release();
}

// Starts from the stored picture and lays the bar and marks over it in a fixed order, where later
// steps may cover earlier ones. It also writes to the slot: a missing paper size is filled in and
// the copy count may be taken from the file name. The selection frame is left to Render_View, so
// the composed cell can be reused.
void TPhoto_Browser::compose_cell(int K, TBitmap& Work)
{
    TImgInfo& s = m_db->Slots[K];
    const TBitmap* stored = Cell_Picture(s.CellKey);
    Work.SetPixelFormat(pf32bit);
    // A cell composed again takes the picture's pixels into the pixels it has.
    if (stored && !Work.Empty() && stored->PixelFormat() == pf32bit && stored->Width() == Work.Width() &&
        stored->Height() == Work.Height())
        Work.Canvas()->Draw(0, 0, *stored);
    else if (stored)
        Work.Assign(*stored);
    if (Work.Height() != CellHeight() || Work.Width() != m_thumb_size)
        Work.SetSize(m_thumb_size, CellHeight());
    TCanvas* c = Work.Canvas();
    if (s.PaperSize < 2)
        s.PaperSize = ps04x06;
    const String name = s.FileName.Get();
    const TPrnQuality quality = m_dsp->Prn_Quality(m_dsp->Pfn_Get_Size(name), TPoint{s.Width, s.Height});
    // One information bar serves all cells, so the highlight colour must be set back to grey after
    // the drawing, or the next unselected cell would inherit it.
    if (s.Selected)
        m_infobar->TextColor = 0xDE7636;
    m_infobar->Item_Draw(c, TPoint{0, m_thumb_size}, name, static_cast<TFormat>(s.Format), s.Count,
                         TPoint{s.Width, s.Height}, s.PaperSize, static_cast<TRetouchType>(s.RetouchType),
                         quality, s.CMYD);
    m_infobar->TextColor = 0x808080;
    const TRect bar{0, m_thumb_size, m_thumb_size, CellHeight()};
    // The icon replaces the bar just drawn. There are three icons, so any quality above 2 shares
    // the last one.
    if (m_smart_dpi && m_mode == bmImage) {
        c->FillRect(bar, m_color);
        c->Draw(0, m_thumb_size, m_dpi_icons[std::min<int>(quality, 2)]);
    }
    if (ShowUsedIcon) {
        const String second = m_directory + s.FileName2.Get();
        // An entry matches if it occurs anywhere in the folder plus FileName2. Empty entries are
        // skipped because an empty string is found in every name, which would mark every photo.
        for (const String& u : m_used.Strings)
            if (!u.empty() && second.find(u) != String::npos) {
                QPainter* p = c->Painter();
                p->setPen(Qt::NoPen);
                p->setBrush(QColor(40, 160, 40, 200));
                p->drawEllipse(m_thumb_size - 16, 2, 14, 14);
                break;
            }
    }
    if (SmartHelpOn) {
        text_out(c, "굴림", 11, 0x808080, 2, 2, std::to_string(K));
        if (m_mode == bmOrder) {
            // The retouch type is shown as 1 to 3 rising bars on a common base: bar j starts at 12
            // - 3j and is 3j - 1 high, so each ends at 11. Other types draw no bar.
            const int bars = s.RetouchType == rtSharpen   ? 3
                             : s.RetouchType == rtPerfect ? 1
                             : s.RetouchType == rtCurve   ? 2
                                                          : 0;
            QPainter* p = c->Painter();
            p->setBrush(rgb(0xF9EDD7));
            p->setPen(rgb(0xE2AB45));
            for (int j = 1; j <= bars; ++j)
                p->drawRect(20 + 1 + 5 * j, 12 - 3 * j, 3, 3 * j - 1);
            const String photo = m_dsp->Pfn_Normalize(name, 1);
            // The text is drawn in black one pixel above, below, left and right of (2, 14), then
            // in white at that point, which gives it an outline readable on any picture.
            for (const TPoint d : {TPoint{2, 13}, TPoint{2, 15}, TPoint{1, 14}, TPoint{3, 14}})
                text_out(c, "굴림", 11, 0x000000, d.X, d.Y, photo);
            text_out(c, "굴림", 11, 0xFFFFFF, 2, 14, photo);
        }
    }
    // A DPI of 0 is never flagged, and a MinDPI of 0 switches the warning off. The tinted strip
    // starts 17 pixels above the bar: for a thumbnail of 145, a is 128.
    if (m_mode == bmOrder && SmartHelpOn && s.DPI > 0 && s.DPI < MinDPI) {
        const int a = CellHeight() - m_bar_h - 17;
        c->Release();
        Fx_Tint_Rect(&Work, TRect{0, a, Work.Width(), a + 16}, 0x000000);
        c->Draw(2, a + 1, m_info_icon);
        const String low = Brw_Lang(254);
        text_out(c, "굴림", 12, 0xFFFFFF, 17, a + 3, low);
        QFont f("굴림");
        f.setPixelSize(12);
        // The width of the label with a trailing space sets where the ppi figure begins, so the
        // figure moves along with the length of the translated label.
        const int w = QFontMetrics(f).horizontalAdvance(QString::fromStdString(low + " "));
        const String ppi = std::to_string(s.DPI) + " ppi";
        for (const TPoint d :
             {TPoint{w + 17, a + 3}, TPoint{w + 19, a + 3}, TPoint{w + 18, a + 2}, TPoint{w + 18, a + 4}})
            text_out(c, "굴림", 12, 0xFFFFFF, d.X, d.Y, ppi);
        text_out(c, "굴림", 12, 0x0000FF, w + 18, a + 3, ppi);
    }
    if (m_smart_size) {
        // This paints over the bar again, so with both smart modes on, the size line is what
        // remains of the bar area.
        c->FillRect(bar, m_color);
        const TPaper_Size id = ImgDPIType == idtNormal ? ps04x06 : ps16x20;
        const String prefix = m_dsp->Paper_Side_Inch(id, 1) >= 15 ? "[16x20] ~ " : "[2분할] ~ ";
        const TPaper_Size d = m_dsp->Paper_Largest_For_Image(id, TPoint{s.Width, s.Height});
        if (d != 0)
            text_out(c, "돋움", 11, 0x000000, 2, m_thumb_size + 4,
                     prefix + " [" + m_dsp->Paper_Code(d) + "]");
        else
            text_out(c, "돋움", 11, 0x0000FF, 2, m_thumb_size + 4, " 출력 불가");
    }
    outline(Work, 0, 0, m_thumb_size, m_thumb_size, 0xC7C7C7, 1);
    // The count in the name replaces the slot's when it can be read. This has to come before the
    // test for a count of 0 below.
    if (m_dsp->Pfn_Is_Print_Name(name)) {
        int32_t copies = s.Count;
        if (m_dsp->Pfn_Get_Count(name, copies))
            s.Count = copies;
    }
    if (m_mode == bmOrder) {
        // The name is turned into UTF-16 so that index 73 counts characters and not UTF-8 bytes,
        // of which a Korean syllable takes three. Without a slash, npos + 1 wraps to 0 and the
        // whole string is used.
        const std::u16string file =
            QString::fromStdString(name.substr(name.find_last_of('/') + 1)).toStdU16String();
        if (s.Count == 0 || (file.size() >= 74 && file[73] == u'S')) {
            c->Release();
            // The "Pass" band covers the second quarter of the cell, with a tenth left free at
            // each side. A cell 165 high gives q 41, a band from 41 to 82 and a font of 28 pixels;
            // the max keeps the font size valid in a tiny cell.
            const int q = Work.Height() / 4, m = Work.Width() / 10;
            Fx_Tint_Rect(&Work, TRect{m, q, Work.Width() - m, 2 * q}, 0x000000);
            QPainter* p = c->Painter();
            QFont f("Arial");
            f.setPixelSize(std::max(1, static_cast<int>(0.7 * q)));
            p->setFont(f);
            const QFontMetrics fm(f);
            const int x = (Work.Width() - fm.horizontalAdvance("Pass")) / 2, y = q + (q - fm.height()) / 2;
            p->setPen(Qt::white);
            for (const QPoint d :
                 {QPoint(x, y + 3), QPoint(x + 2, y + 3), QPoint(x + 1, y + 2), QPoint(x + 1, y + 4)})
                p->drawText(d.x(), d.y() + fm.ascent(), "Pass");
            p->setPen(Qt::red);
            p->drawText(x + 1, y + 3 + fm.ascent(), "Pass");
        }
    }
    c->Release();
}

// A key of the settings, icons and texts that composition reads beyond the slot and its picture. A
// new setting that compose_cell uses must be added here, or cells already composed keep their old
// look. Numbers have a fixed length and the strings added here end in a zero byte, so "ab", "c"
// and "a", "bc" give different keys.
String TPhoto_Browser::compose_state() const
{
    String s;
    const auto add = [&s](int64_t v) { s.append(reinterpret_cast<const char*>(&v), sizeof v); };
    for (const int64_t v : std::initializer_list<int64_t>{
             int64_t(m_thumb_size), int64_t(m_bar_h), int64_t(m_color), int64_t(m_mode), int64_t(m_smart_dpi),
             int64_t(m_smart_size), int64_t(ShowUsedIcon), int64_t(SmartHelpOn), int64_t(MinDPI),
             int64_t(ImgDPIType), m_info_icon.Image().cacheKey(), m_dpi_icons[0].Image().cacheKey(),
             m_dpi_icons[1].Image().cacheKey(), m_dpi_icons[2].Image().cacheKey()})
        add(v);
    s += m_directory + '\0' + Brw_Lang(254) + '\0';
    for (const String& u : m_used.Strings)
        s += u + '\0';
    return s + m_infobar->Draw_State();
}

// Lays out the grid, composes the visible cells that have changed and copies them into m_view,
// leaving the changed area in m_view_dirty. The cells in m_composed save composing again, while
// m_rendered tells whether the old pixels of the view can stay.
void TPhoto_Browser::Render_View()
{
    if (m_db->Count == 0) {
        m_scroll_needed = false;
        const TPoint v = Visible_Size();
        m_view.SetPixelFormat(pf32bit);
        m_view.SetSize(v.X, v.Y);
        m_view.Canvas()->FillRect(TRect{0, 0, v.X, v.Y}, m_color);
        m_view.Canvas()->Release();
        // The grid is gone from the view, so the next drawing with photos must be a whole one.
        m_rendered_whole = false;
        m_view_dirty = QRect(0, 0, v.X, v.Y);
        update();
        return;
    }
    int cols, rows;
    // The scroll bar's width is taken off even when the bar is hidden. The column count therefore
    // stays the same when it appears, and m_scroll_needed cannot flip back and forth.
    Calc_Grid(m_db->Count, width() - m_scroll->width(), cols, rows, m_content_w, m_content_h);
    m_page_h = height() - (m_show_status && m_status->isVisible() ? m_status->height() : 0);
    m_scroll_needed = m_page_h < m_content_h;
    if (!m_scroll_needed)
        m_top = 0;
    const TPoint v = Visible_Size();
    Place_Items(cols, rows);
    const String state = compose_state();
    const bool same_state = state == m_composed_state;
    if (!same_state) {
        m_composed.clear();
        m_composed_state = state;
    }
    // A cell partly inside the page counts as visible, as does one that just touches its edge.
    const auto visible = [this](const TImgInfo& s) {
        return !(s.CellY + CellHeight() < m_top || s.CellY > m_top + m_page_h);
    };
    // Selection frames are drawn over the cells and past their edges; a view that shows one, or showed one
    // last time, is drawn whole. Otherwise a view of the same grid at the same place keeps its pixels and
    // only the cells whose composition changed are drawn again: equal cells draw equal pixels.
    bool outlines = false;
    for (int k = 1; k <= m_db->Count && !outlines; ++k) {
        const TImgInfo& s = m_db->Slots[k];
        outlines = (s.Selected || s.RubberBand) && visible(s);
    }
    const TRenderShape shape{v.X,          v.Y,          m_top,       m_page_h, cols,
                             m_thumb_size, CellHeight(), m_db->Count, m_color};
    // m_rendered_outlines forces one more whole drawing after the last selection is gone, which
    // wipes the old frames from the gaps between cells.
    const bool whole = !m_rendered_whole || !same_state || outlines || m_rendered_outlines ||
                       std::memcmp(&shape, &m_rendered, sizeof shape) != 0 || m_view.Width() != v.X ||
                       m_view.Height() != v.Y;
    if (whole) {
        m_view.SetPixelFormat(pf32bit);
        m_view.SetSize(v.X, v.Y);
        m_view.Canvas()->FillRect(TRect{0, 0, v.X, v.Y}, m_color);
    }
    // The slot as its composition sees it: its place in the grid, the rubber band (drawn on the view, not
    // in the cell) and the date (read while the cells are shown, never drawn) left out.
    const auto as_composed = [](const TImgInfo& s) {
        TImgInfo key = s;
        key.CellX = key.CellY = 0;
        key.RubberBand = 0;
        key.ExifDate = 0;
        return key;
    };
    std::vector<int> shown;
    QRect dirty = whole ? QRect(0, 0, v.X, v.Y) : QRect();
    bool stopped = false;
    for (int k = 1; k <= m_db->Count; ++k) {
        // A stop request ends the drawing early, though not during a folder scan. The view is then
        // marked as not whole, so the next call starts afresh instead of trusting half-drawn
        // pixels.
        if (m_op.Stop == 1 && m_scan_depth == 0) {
            stopped = true;
            break;
        }
        const TImgInfo& s = m_db->Slots[k];
        if (!visible(s))
            continue;
        shown.push_back(k);
        const TBitmap* picture = Cell_Picture(s.CellKey);
        // Qt gives an image a new cacheKey when its pixels change, so a thumbnail that replaces a
        // placeholder under the same CellKey is noticed. 0 stands for no picture.
        const qint64 picture_key = picture ? picture->Image().cacheKey() : 0;
        auto it = m_composed.find(k);
        const TImgInfo key = as_composed(s);
        const bool same = it != m_composed.end() && it->second.Picture == picture_key &&
                          std::memcmp(&it->second.Info, &key, sizeof key) == 0;
        if (!same) {
            TComposed& c = m_composed[k];
            compose_cell(k, c.Cell);
            c.Info = as_composed(s); // composing may set the slot's paper and count from its name
            c.Picture = picture_key;
            it = m_composed.find(k);
        }
        // When the view keeps its pixels, an unchanged cell is already there. In a whole drawing
        // it must still be copied, since the background was just filled.
        if (same && !whole)
            continue;
        m_view.Canvas()->Draw(s.CellX, s.CellY - m_top, it->second.Cell);
        if (!whole)
            dirty |= QRect(s.CellX, s.CellY - m_top, it->second.Cell.Width(), it->second.Cell.Height());
        // Without focus the frame takes the off colour and a fixed width of 2. It goes on the view
        // and not into the cached cell, which is why these colours are not part of compose_state.
        if (s.Selected || s.RubberBand) {
            const bool focus = m_focused;
            outline(m_view, s.CellX + 1, s.CellY - m_top, s.CellX + m_thumb_size + 1,
                    s.CellY - m_top + m_thumb_size + 1, focus ? ThumbSeleColorOn : ThumbSeleColorOff,
                    focus ? ThumbSeleWidth : 2);
        }
    }
    m_view.Canvas()->Release();
    m_rendered = shape;
    m_rendered_whole = !stopped;
    m_rendered_outlines = outlines;
    m_view_dirty = dirty;
    // Every cell shown has an entry, so a larger map means some have scrolled away or belong to
    // removed photos. The index is checked against Count first because keep has no place for a
    // photo beyond the present table.
    if (m_composed.size() > shown.size()) {
        std::vector<char> keep(static_cast<size_t>(m_db->Count) + 1, 0);
        for (const int k : shown)
            keep[static_cast<size_t>(k)] = 1;
        for (auto it = m_composed.begin(); it != m_composed.end();)
            it = it->first <= m_db->Count && keep[static_cast<size_t>(it->first)] ? std::next(it)
                                                                                  : m_composed.erase(it);
    }
}

// The view is rendered again only when m_redraw_all is set; other repaints, such as those for a
// moving rubber band, reuse m_view. Band and splash are drawn on a copy, so they never get into
// the pixels Render_View may keep.
void TPhoto_Browser::paintEvent(QPaintEvent*)
{
    if (m_redraw_all) {
        Render_View();
        if (m_db->Count == 0 && OnEmpty)
            OnEmpty(this);
    }
    const int sh = m_show_status && m_status->isVisible() ? m_status->height() : 0;
    if (!m_scroll_needed) {
        m_scroll->hide();
        m_top = 0;
    } else {
        m_scroll->setGeometry(width() - m_scroll->width(), 0, m_scroll->width(), m_page_h);
        // The position goes to 0 before the range and page change and gets m_top once both are
        // set, so an old position never meets a new range.
        m_scroll->SetPosition(0);
        m_scroll->SetMax(m_content_h);
        m_scroll->SetPageSize(m_page_h);
        m_scroll->SetPosition(m_top);
        m_scroll->show();
    }
    (void)sh;
    const bool splash = m_db->Count == 0 && !m_splash.Empty();
    if (!splash && !m_band) {
        // Nothing is drawn over the view: it is painted as it stands, without a copy of its pixels.
        QPainter painter(this);
        painter.drawImage(0, 0, std::as_const(m_view).Image());
        m_redraw_all = false;
        // The selection count is reported on every paint, whether or not the view was rendered
        // again, so a handler must expect repeated equal values.
        if (OnFileSelectedCnt) {
            int code;
            OnFileSelectedCnt(this, Count_Selected_Kinds(code));
        }
        return;
    }
    TBitmap frame;
    frame.Assign(m_view);
    TCanvas* c = frame.Canvas();
    if (m_db->Count == 0 && !m_splash.Empty())
        c->Draw(static_cast<int>(std::nearbyint((frame.Width() - m_splash.Width()) / 2.0)),
                static_cast<int>(std::nearbyint((frame.Height() - m_splash.Height()) / 2.0)), m_splash);
    if (m_band) {
        // The band's corners are in content coordinates and may lie in any order. They are sorted,
        // and m_top is taken off the vertical ones: a corner at 400 with m_top 300 is drawn at
        // 100.
        int l = std::min(m_band_a.X, m_band_b.X), r = std::max(m_band_a.X, m_band_b.X);
        int t = std::min(m_band_a.Y, m_band_b.Y) - m_top, b = std::max(m_band_a.Y, m_band_b.Y) - m_top;
        l = std::max(l, 1);
        t = std::max(t, 1);
        r = std::min(r, frame.Width() - 1);
        b = std::min(b, frame.Height() - 1);
        // After clipping, a band without width or height, or one scrolled out of view, has nothing
        // left to draw.
        if (r > l && b > t) {
            QPainter* p = c->Painter();
            p->fillRect(QRect(l, t, r - l, b - t), QColor(224, 224, 239, 128));
            p->setPen(QColor(10, 36, 106));
            p->setBrush(Qt::NoBrush);
            p->drawRect(l, t, r - l, b - t);
        }
    }
    c->Release();
    QPainter painter(this);
    painter.drawImage(0, 0, frame.Image());
    m_redraw_all = false;
    if (OnFileSelectedCnt) {
        int code;
        OnFileSelectedCnt(this, Count_Selected_Kinds(code));
    }
}
