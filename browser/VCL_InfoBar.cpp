/*
 * Shows the strip of controls belonging to a photo cell, and also paints the look of that strip
 * onto a canvas for cells that do not hold the live widget. Item_Show loads one photo's values
 * into the controls with events paused and then moves the bar to the cell. User input runs the
 * other way, from a control's handler through fire to OnChange. The mode, order style and
 * show-size setters meet in apply_mode, which reloads pictures and places the controls. Item_Draw
 * repeats parts of that layout with its own offsets, so a moved control usually needs a change in
 * both places.
 */
#include "VCL_InfoBar.h"

#include "Brw_Pictures.h"
#include "_xSystem_Win_Forms.h"

#include <QPainter>

#include <algorithm>
#include <initializer_list>

namespace {

const TColor Copy_Colour = 0xF9EDD7;
const TColor Spin_Colours[4] = {0xFFFF8E, 0xFFA2FF, 0x77FFFF, 0xE0E0E0};
const char* const Spin_Hints[4] = {"Cyan", "Magenta", "Yellow", "Density"};
const int Spin_Left[4] = {2, 37, 72, 107};
// Pictures, hints, events and the index given to Click_Button run in parallel, so the four entries
// must be reordered together. Index 0, the retouch button, is also treated apart in apply_mode,
// SetRetouch and Click_Button.
const char* const Button_Pictures[4] = {"Btn_Retouch", "Btn_Trim", "Btn_Rota", "Btn_Erase"};
const char* const Button_Hints[4] = {"사진 보정", "사진 편집", "무손실 회전", "파일 삭제"};
const TEventType Button_Events[4] = {etReto, etTrim, etRota, etEras};

TFont spin_font()
{
    TFont f;
    f.Name = "MS Sans Serif";
    f.Height = -11;
    return f;
}

TFont copy_font()
{
    TFont f;
    f.Name = "Arial Narrow";
    f.Height = -11;
    return f;
}

void text_at(TCanvas* Canvas, const TFont& Font, int X, int Y, const String& Text)
{
    QPainter* p = Canvas->Painter();
    p->save();
    const QFont f = Font.QtFont();
    p->setFont(f);
    p->setPen(Font.QtColor());
    // drawText places text by its baseline, while callers give the top edge, hence the added
    // ascent. The save and restore around it leave the caller's font and pen as they were.
    p->drawText(X, Y + QFontMetrics(f).ascent(), QString::fromStdString(Text));
    p->restore();
}

// A picture control sized to its picture.
class TPictureBox : public QWidget
{
public:
    explicit TPictureBox(QWidget* Owner) : QWidget(Owner) {}
    void SetPicture(const TBitmap& B)
    {
        m_picture.Assign(B);
        resize(B.Width(), B.Height());
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        if (!m_picture.Empty())
            p.drawImage(0, 0, m_picture.Image());
    }

private:
    TBitmap m_picture;
};

} // namespace

String Brw_Paper_Code(uint16_t PaperId)
{
    for (const TPaperSizeRow& row : PaperSizeTable.Rows)
        if (row.Id == PaperId)
            return row.SizeCode.Get();
    return "?";
}

// A click cycle: sharpen, perfect, all, none, and sharpen again. Red-eye only leads in, to all,
// and is never reached by clicking; a value outside these five stays as it is.
TRetouchType InfoBar_Next_Retouch(TRetouchType Value)
{
    switch (Value) {
    case rtSharpen:
        return rtPerfect;
    case rtPerfect:
    case rtRedEye:
        return rtAll;
    case rtAll:
        return rtNone;
    case rtNone:
        return rtSharpen;
    default:
        return Value;
    }
}

TInfoBar::TInfoBar(QWidget* Owner) : QWidget(Owner)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(145, 20);
    Brw_Picture("Base_Image", m_base_image);
    Brw_Picture("Base_Order", m_base_order);
    Brw_Picture("Base_Order2", m_base_order2);
    Brw_Picture("BTN_DPI_Good", m_marks[0]);
    Brw_Picture("BTN_DPI_Normal", m_marks[1]);
    Brw_Picture("BTN_DPI_Bad", m_marks[2]);

    m_size = new TLookUpBtn(this);
    m_size->move(3, 2);
    m_size->setToolTip("인화 사이즈");
    m_size->SetLookUpList({"3x5", "D3", "4x6", "D4", "5x7", "D5", "8x10", "D8", "10x15", "D10", "A4", "DA4"});
    m_size->SetLookUpTxt("D4");
    // The chosen size is remembered even while events are paused; only the report to the owner is
    // held back.
    m_size->OnChange = [this](QObject*, int, const String& Text) {
        m_photo_size = Text;
        if (!EventPaused)
            fire(etSize, esEdit, Text, 0, 0);
    };

    m_copy = new TSpinNumEdit(this);
    m_copy->setGeometry(39, 2, 43, 16);
    TFont cf = copy_font();
    m_copy->SetFont(cf);
    m_copy->SetColor(Copy_Colour);
    m_copy->SetValueMin(0);
    m_copy->SetValueMax(999);
    m_copy->Set_Value_Quiet(1);
    m_copy->setToolTip("인화 매수");
    m_copy->setFocusPolicy(Qt::ClickFocus);
    m_copy->SetShowUnit(true);
    // This handler does not look at EventPaused, which is why loading a photo's count goes through
    // Set_Copy_Quiet instead of relying on the flag.
    m_copy->OnChange = [this](QObject*) {
        m_copy_cnt = m_copy->GetValue();
        fire(etEdit, esNone, String(), m_copy->GetValue(), 0);
    };

    for (int i = 0; i < 4; ++i) {
        TBtn* b = new TBtn(this);
        b->move(82 + 16 * i, 2);
        b->SetAB_BtnType(btButton);
        b->SetAB_BtnGroup(1);
        b->SetAB_BtnInx(1);
        b->SetAB_Tracking(true);
        b->setToolTip(Button_Hints[i]);
        TBitmap strip;
        Brw_Picture(Button_Pictures[i], strip);
        b->SetAB_Bitmap(strip);
        b->OnClick = [this, i](QObject*) { Click_Button(i); };
        m_buttons[static_cast<size_t>(i)] = b;
    }

    // The place 48, 2 is the one Item_Draw uses for the quality mark of a compact cell.
    auto* mark = new TPictureBox(this);
    mark->move(48, 2);
    mark->SetPicture(m_marks[1]);
    m_quality_mark = mark;

    // The spins sit at y 20, just below a bar 20 high, so they are clipped away until SetColorFix
    // raises the height to 40.
    for (int i = 0; i < 4; ++i) {
        auto* s = new TSpinNumEdit(this);
        s->setGeometry(Spin_Left[i], 20, 33, 16);
        TFont sf = spin_font();
        s->SetFont(sf);
        s->SetColor(Spin_Colours[i]);
        s->SetValueMin(-8);
        s->SetValueMax(8);
        s->Set_Value_Quiet(0);
        s->setToolTip(Spin_Hints[i]);
        s->SetShowUnit(false);
        s->OnChange = [this](QObject*) { cmyd_changed(); };
        m_cmyd_spins[static_cast<size_t>(i)] = s;
    }
    // The bar is parked outside the visible area before it is shown, so it does not appear at a
    // wrong place before the first Bar_Move. apply_mode comes last because it touches the controls
    // created above.
    move(-1000, -100);
    show();
    apply_mode();
}

void TInfoBar::fire(TEventType Type, TEventSize Size, const String& Paper, int Copies, TCMYD_Orvo CMYD)
{
    if (OnChange)
        OnChange(this, Type, Size, Paper, Copies, CMYD);
}

// The retouch type is advanced before the event goes out, since the event does not carry it and a
// listener asking the bar must find the new one.
void TInfoBar::Click_Button(int Index)
{
    if (m_protect || Index < 0 || Index > 3)
        return;
    if (Index == 0)
        m_retouch_type = InfoBar_Next_Retouch(m_retouch_type);
    fire(Button_Events[Index], esNone, String(), 0, 0);
}

void TInfoBar::cmyd_changed()
{
    // Leaving before the packing matters as much as not firing: while Set_CMYD fills the spins one
    // by one, a half-loaded mixture must not reach m_cmyd.
    if (EventPaused)
        return;
    m_cmyd = Prn_CMYD_Pack(m_cmyd_spins[0]->GetValue(), m_cmyd_spins[1]->GetValue(),
                           m_cmyd_spins[2]->GetValue(), m_cmyd_spins[3]->GetValue());
    fire(etCMYD, esNone, String(), 0, m_cmyd);
}

void TInfoBar::SetColor(TColor Value)
{
    m_color = Value;
    update();
}

// Picks the picture set by a suffix to the button name, "i" for image mode, "m" for compact order
// mode and none for the normal one, then places the controls. The normal layout has fixed places,
// the compact one runs on from the widths of the controls.
void TInfoBar::apply_mode()
{
    const bool compact = m_ord_style == osCompact;
    m_size->SetBrowserMode(m_mode);
    if (m_mode == bmImage) {
        m_size->hide();
        m_copy->hide();
        for (size_t i = 0; i < 4; ++i) {
            m_buttons[i]->hide();
            TBitmap strip;
            Brw_Picture(String(Button_Pictures[i]) + "i", strip);
            m_buttons[i]->SetAB_Bitmap(strip);
        }
    } else {
        m_copy->show();
        m_size->setVisible(!compact && m_show_size);
        m_quality_mark->setVisible(compact);
        for (size_t i = 0; i < 4; ++i) {
            TBitmap strip;
            Brw_Picture(String(Button_Pictures[i]) + (compact ? "m" : ""), strip);
            m_buttons[i]->SetAB_Bitmap(strip);
            // The retouch button is left out here because its visibility follows m_retouch, which
            // SetRetouch applies below.
            m_buttons[i]->setVisible(i != 0);
        }
        Brw_Picture(compact ? "Base_Orderm" : (m_show_size ? "Base_Order" : "Base_Order2"), m_base_order);
        if (!compact) {
            // Without the size box everything moves 33 to the left: the count goes from 39 to 6
            // and the first button from 82 to 49. Item_Draw uses the same -33.
            const int shift = m_show_size ? 0 : -33;
            m_copy->move(39 + shift, 2);
            for (size_t i = 0; i < 4; ++i)
                m_buttons[i]->move(82 + 16 * static_cast<int>(i) + shift, 2);
        } else {
            m_buttons[1]->move(0, 2);
            int x = m_quality_mark->width() + m_buttons[1]->width() + 2;
            m_buttons[2]->move(x, 2);
            x += m_buttons[2]->width() + 2;
            m_buttons[3]->move(x, 2);
            x += m_buttons[3]->width() + 2;
            m_copy->move(x, 2);
            x += m_copy->width() + 2;
            m_buttons[0]->move(x, 2);
        }
    }
    // Has to follow the loading and placing above: the fresh background has lost any retouch mark,
    // and SetRetouch paints it again at the button's current place with the button's current
    // picture.
    SetRetouch(m_retouch);
    update();
}

void TInfoBar::SetBrowserMode(TBrowserMode Value)
{
    m_mode = Value;
    apply_mode();
}

void TInfoBar::SetOrdStyle(TOrdStyle Value)
{
    m_ord_style = Value;
    apply_mode();
}

void TInfoBar::SetShowSize(bool Value)
{
    m_show_size = Value;
    apply_mode();
}

void TInfoBar::SetRetouch(bool Value)
{
    m_retouch = Value;
    if (m_mode == bmOrder) {
        m_buttons[0]->setVisible(Value);
        if (m_ord_style == osNormal) {
            // The background carries the mark so that every thumbnail drawn from now on shows it.
            const int x = m_buttons[0]->x(), y = m_buttons[0]->y();
            if (Value)
                m_base_order.Canvas()->CopyRect(TRect{x, y, x + 14, y + 14}, m_buttons[0]->AB_Bitmap(),
                                                TRect{0, 0, 14, 14});
            else
                m_base_order.Canvas()->FillRect(TRect{x, y, x + 15, y + 15}, 0xF9EDD7);
            m_base_order.Canvas()->Release();
        }
    }
    update();
}

void TInfoBar::SetRetouchType(TRetouchType Value)
{
    m_retouch_type = Value;
    update();
}

void TInfoBar::SetColorFix(bool Value)
{
    m_color_fix = Value;
    resize(width(), Value ? 40 : 20);
    update();
}

void TInfoBar::SetColorFixMax(int Value)
{
    if (Value == m_color_fix_max)
        return;
    m_color_fix_max = Value;
    // The limits are symmetric, so a value of 8 allows -8 to 8. Set_CMYD tests against these
    // limits.
    for (auto* s : m_cmyd_spins) {
        s->SetValueMin(-Value);
        s->SetValueMax(Value);
    }
    update();
}

void TInfoBar::SetPrnQuality(TPrnQuality Value)
{
    m_quality = Value;
    // The cast holds because the constructor puts a TPictureBox there. A quality above 2 shows the
    // last mark instead of reading past the three pictures.
    static_cast<TPictureBox*>(m_quality_mark)->SetPicture(m_marks[std::min<size_t>(Value, 2)]);
}

void TInfoBar::SetPhotoSize(const String& Value)
{
    m_size->SetLookUpTxt(Value);
    // Read back from the control, so the field holds the size the control reports, which need not
    // be Value.
    m_photo_size = m_size->LookUpTxt();
}

void TInfoBar::SetFileCopyCnt(int Value)
{
    m_copy_cnt = Value;
    m_copy->SetValue(Value);
}

void TInfoBar::SetFileName(const String& Value)
{
    m_file_name = Value;
    update();
}

void TInfoBar::SetSkipBackImg(bool Value)
{
    m_skip_back = Value;
    update();
}

void TInfoBar::SetInputProtect(bool Value)
{
    m_protect = Value;
    m_size->InputProtect = Value;
    for (auto* b : m_buttons)
        b->SetInputProtect(Value);
    m_copy->SetInputProtect(Value);
    for (auto* s : m_cmyd_spins)
        s->SetInputProtect(Value);
}

void TInfoBar::Set_CMYD(TCMYD_Orvo Value)
{
    // The earlier state is put back rather than False, because Item_Show calls this with events
    // already paused and still has work to do.
    const bool paused = EventPaused;
    EventPaused = true;
    for (int i = 0; i < 4; ++i) {
        const int v = CMYD_Part(Value, i);
        TSpinNumEdit* s = m_cmyd_spins[static_cast<size_t>(i)];
        // A part outside the spin's limits is not put into its control, while m_cmyd takes the
        // packed value whole.
        if (v >= s->ValueMin() && v <= s->ValueMax())
            s->Set_Value_Quiet(v);
    }
    EventPaused = paused;
    m_cmyd = Value;
}

void TInfoBar::Set_Copy_Quiet(int Count)
{
    m_copy_cnt = Count;
    m_copy->Set_Value_Quiet(Count);
}

// Writes the four parts at the same offsets the spins have in the live bar, 2, 37, 72 and 107, and
// 20 below its top.
void TInfoBar::draw_cmyd(TCanvas* Canvas, TPoint Point, TCMYD_Orvo CMYD)
{
    for (int i = 0; i < 4; ++i)
        text_at(Canvas, spin_font(), Point.X + Spin_Left[i], Point.Y + 20,
                std::to_string(CMYD_Part(CMYD, i)));
}

// Fills from Point to the right and bottom of the clip rectangle and writes the bare file name on
// it. The finished bar is taken from m_name_bars where that is possible.
void TInfoBar::Name_Draw(TCanvas* Canvas, TPoint Point, TCMYD_Orvo CMYD, const String& FileName)
{
    const TRect clip = Canvas->ClipRect();
    const TRect area{Point.X, Point.Y, clip.Right, clip.Bottom};
    TFont f;
    f.Name = "돋움";
    f.Height = -10;
    f.Color = TextColor;
    f.Style = TextBold ? fsBold : 0;
    String name = FileName;
    // The folder goes first, so a dot in a folder name cannot be taken for the extension. Only the
    // last extension is cut: "/a.b/IMG.01.jpg" gives "IMG.01".
    const size_t slash = name.find_last_of('/');
    if (slash != String::npos)
        name = name.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != String::npos)
        name = name.substr(0, dot);
    // The bar is the ground and the text on it, so a bar drawn once is drawn again by copying its pixels.
    // Centred text is placed from the canvas's left edge, so only a bar at that edge is kept, and only one
    // of the cells' own pixel format, where the text comes out as it would on the canvas itself.
    const int w = area.Right - area.Left, h = area.Bottom - area.Top;
    const QPainter* painter = Canvas->Painter();
    const auto* target = painter ? dynamic_cast<const QImage*>(painter->device()) : nullptr;
    if (Point.X != 0 || w <= 0 || h <= 0 || !target || target->format() != QImage::Format_ARGB32) {
        Canvas->FillRect(area, m_color);
        Sys_Text_Out_Fit(Canvas, f, TPoint{Point.X + 2, Point.Y + 2}, width(), name, 2);
    } else {
        // The key is the name followed by six raw 8-byte values. That tail is a fixed 48 bytes, so
        // two different sets cannot run together into one key. Anything new that changes the look
        // of the bar must be added here, or an outdated bar is copied.
        String key = name;
        for (const int64_t v : {int64_t(w), int64_t(h), int64_t(width()), int64_t(m_color),
                                int64_t(TextColor), int64_t(TextBold)})
            key.append(reinterpret_cast<const char*>(&v), sizeof v);
        auto it = m_name_bars.find(key);
        if (it == m_name_bars.end()) {
            // The whole store is dropped at 512 bars, which bounds its memory. The iterator is no
            // longer valid after that, but it is set anew by the emplace below.
            if (m_name_bars.size() >= 512)
                m_name_bars.clear();
            auto bar = std::make_unique<TBitmap>();
            bar->SetPixelFormat(pf32bit);
            bar->SetSize(w, h);
            bar->Canvas()->FillRect(TRect{0, 0, w, h}, m_color);
            Sys_Text_Out_Fit(bar->Canvas(), f, TPoint{2, 2}, width(), name, 2);
            bar->Canvas()->Release();
            it = m_name_bars.emplace(std::move(key), std::move(bar)).first;
        }
        Canvas->Draw(Point.X, Point.Y, *it->second);
    }
    // Drawn after the copy and kept out of the stored bar, since the correction values are not
    // part of its key.
    if (m_color_fix)
        draw_cmyd(Canvas, Point, CMYD);
}

// Packs the settings and pictures shared between cells into a byte string, so two equal strings
// mean the shared look has not changed. QImage's cacheKey changes when an image is altered, so a
// retouch mark painted into the background shows up too. Values given per cell to Item_Draw are
// not included.
String TInfoBar::Draw_State() const
{
    String s;
    const auto add = [&s](int64_t v) { s.append(reinterpret_cast<const char*>(&v), sizeof v); };
    for (const int64_t v : std::initializer_list<int64_t>{
             int64_t(m_mode), int64_t(m_skip_back), int64_t(m_ord_style), int64_t(m_show_size),
             int64_t(m_color_fix), int64_t(m_color), int64_t(TextColor), int64_t(TextBold), int64_t(width()),
             m_base_image.Image().cacheKey(), m_base_order.Image().cacheKey(),
             m_base_order2.Image().cacheKey()})
        add(v);
    for (const TBitmap& m : m_marks)
        add(m.Image().cacheKey());
    s += m_copy->UnitStr();
    return s;
}

void TInfoBar::Item_Draw(TCanvas* Canvas, TPoint Point, const String& FileName, TFormat, int CopyCount,
                         TPoint, uint16_t PaperId, TRetouchType, TPrnQuality Quality, TCMYD_Orvo CMYD)
{
    if (m_mode == bmImage) {
        if (!m_skip_back)
            Canvas->Draw(Point.X, Point.Y, m_base_image);
        Name_Draw(Canvas, Point, CMYD, FileName);
        return;
    }
    const bool compact = m_ord_style == osCompact;
    // The shift of the count box from its normal place at 39: compact puts it at 98, a hidden size
    // box at 6.
    int s = compact ? 59 : 0;
    const TBitmap* back = &m_base_order;
    if (!m_show_size) {
        back = &m_base_order2;
        s = -33;
    }
    Canvas->Draw(Point.X, Point.Y, *back);
    TFont cf = copy_font();
    // The field is cleared before the count and its unit, which starts 14 further right, are
    // written over the background.
    Canvas->FillRect(TRect{Point.X + s + 39, Point.Y + 2, Point.X + s + 67, Point.Y + 17}, Copy_Colour);
    text_at(Canvas, cf, Point.X + s + 39, Point.Y + 2, std::to_string(CopyCount));
    text_at(Canvas, cf, Point.X + s + 53, Point.Y + 2, m_copy->UnitStr());
    if (m_color_fix)
        draw_cmyd(Canvas, Point, CMYD);
    if (compact)
        Canvas->Draw(Point.X + 48, Point.Y + 2, m_marks[std::min<size_t>(Quality, 2)]);
    else if (m_show_size)
        LookUp_Cell_Draw(Canvas, m_mode, TPoint{Point.X + 3, Point.Y + 2}, Brw_Paper_Code(PaperId), lsNormal);
}

bool TInfoBar::Item_Show(TPoint Point, const String& FileName, const String& PhotoSize, int CopyCnt,
                         TRetouchType RetouchType, TPrnQuality PrnQuality, TCMYD_Orvo CMYD)
{
    // With nothing to change the controls are left alone and False is returned. The count is
    // compared with the control as well as the field, so a difference between the two also forces
    // a reload.
    if (m_file_name == FileName && m_photo_size == PhotoSize && CopyCnt == m_copy_cnt &&
        CopyCnt == m_copy->GetValue() && RetouchType == m_retouch_type && PrnQuality == m_quality &&
        CMYD == m_cmyd && x() == Point.X && y() == Point.Y)
        return false;
    // Paused so that loading a photo is not reported as the user's edit. The move comes after the
    // values, so the bar arrives at the cell already showing them.
    EventPaused = true;
    SetFileName(FileName);
    SetPhotoSize(PhotoSize);
    Set_Copy_Quiet(CopyCnt);
    SetRetouchType(RetouchType);
    SetPrnQuality(PrnQuality);
    Set_CMYD(CMYD);
    EventPaused = false;
    Bar_Move(Point);
    return true;
}

void TInfoBar::paintEvent(QPaintEvent*)
{
    // WA_OpaquePaintEvent stops Qt from clearing the widget first, so the ground is composed in a
    // bitmap of the widget's size and put down in one draw. The child controls paint themselves on
    // top.
    TBitmap view;
    view.SetPixelFormat(pf32bit);
    view.SetSize(width(), height());
    if (m_mode == bmImage)
        Name_Draw(view.Canvas(), TPoint{0, 0}, m_cmyd, m_file_name);
    else
        view.Canvas()->Draw(0, 0, m_base_order);
    view.Canvas()->Release();
    QPainter p(this);
    p.drawImage(0, 0, view.Image());
}
