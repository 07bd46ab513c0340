// The per-photo information strip under every thumbnail: drawn into each cell (Item_Draw) and, as a live
// strip of editing controls, moved over the thumbnail under the mouse (Item_Show) and hidden (Bar_Hide).
// Every user action comes out through OnChange.
#pragma once

#include "Graphics.h"
#include "Types.h"
#include "VCL_Btn.h"
#include "VCL_DSP_Effect.h"
#include "VCL_LookUpBtn.h"
#include "VCL_SpinNumEdit.h"

#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

enum TOrdStyle : uint8_t
{
    osNormal,
    osCompact
};

enum TEventType : uint8_t
{
    etZoom,
    etEdit,
    etReto,
    etTrim,
    etRota,
    etEras,
    etSize,
    etExif,
    etCMYD
};

enum TEventSize : uint8_t
{
    esNone,
    esEdit
};

using TOnChange = std::function<void(QObject* Sender, TEventType EventType, TEventSize EventSize,
                                     const String& PaperSize, int CopyCnt, TCMYD_Orvo CMYD_Adjust)>;

// The size code of the first catalogue row with the paper id, "?" when none has it.
String Brw_Paper_Code(uint16_t PaperId);
// The retouch filter a click on the retouch button moves to.
TRetouchType InfoBar_Next_Retouch(TRetouchType Value);

class TInfoBar : public QWidget
{
public:
    explicit TInfoBar(QWidget* Owner = nullptr);

    TColor Color() const { return m_color; }
    void SetColor(TColor Value);
    const std::vector<String>& LookUpList() const { return m_size->LookUpList(); }
    void SetLookUpList(const std::vector<String>& Value) { m_size->SetLookUpList(Value); }
    const String& LookUpTxt() const { return m_photo_size; }
    void SetLookUpTxt(const String& Value) { SetPhotoSize(Value); }
    int LookUpColumn() const { return m_size->LookUpColumn(); }
    void SetLookUpColumn(int Value) { m_size->SetLookUpColumn(Value); }
    bool Retouch() const { return m_retouch; }
    void SetRetouch(bool Value);
    TRetouchType RetouchType() const { return m_retouch_type; }
    void SetRetouchType(TRetouchType Value);
    bool ColorFix() const { return m_color_fix; }
    void SetColorFix(bool Value);
    int ColorFixMax() const { return m_color_fix_max; }
    void SetColorFixMax(int Value);
    TBrowserMode BrowserMode() const { return m_mode; }
    void SetBrowserMode(TBrowserMode Value);
    const String& FileName() const { return m_file_name; }
    void SetFileName(const String& Value);
    const String& PhotoSize() const { return m_photo_size; }
    void SetPhotoSize(const String& Value);
    int FileCopyCnt() const { return m_copy_cnt; }
    void SetFileCopyCnt(int Value);
    TOrdStyle OrdStyle() const { return m_ord_style; }
    void SetOrdStyle(TOrdStyle Value);
    TPrnQuality PrnQuality() const { return m_quality; }
    void SetPrnQuality(TPrnQuality Value);
    bool SkipBackImg() const { return m_skip_back; }
    void SetSkipBackImg(bool Value);
    bool ShowSize() const { return m_show_size; }
    void SetShowSize(bool Value);
    TSpinNumEdit* Btn_Copy() { return m_copy; }
    bool EventPaused = false;
    bool InputProtect() const { return m_protect; }
    void SetInputProtect(bool Value);
    TColor TextColor = 0x808080;
    bool TextBold = false;
    TOnChange OnChange;

    TCMYD_Orvo CMYD() const { return m_cmyd; }

    void Item_Draw(TCanvas* Canvas, TPoint Point, const String& FileName, TFormat Format, int CopyCount,
                   TPoint PixelSize, uint16_t PaperId, TRetouchType Retouch, TPrnQuality Quality,
                   TCMYD_Orvo CMYD);
    bool Item_Show(TPoint Point, const String& FileName, const String& PhotoSize, int CopyCnt,
                   TRetouchType RetouchType, TPrnQuality PrnQuality, TCMYD_Orvo CMYD);
    void Bar_Move(TPoint Point) { move(Point.X, Point.Y); }
    void Bar_Hide() { move(x(), -100); }
    void Set_CMYD(TCMYD_Orvo Value);
    void Set_Copy_Quiet(int Count);
    void Name_Draw(TCanvas* Canvas, TPoint Point, TCMYD_Orvo CMYD, const String& FileName);
    // What Item_Draw's pictures depend on besides its arguments, as bytes to compare: equal states draw the
    // same item the same.
    String Draw_State() const;

    // The controls, for the browser's hit tests and for tests that drive them.
    TLookUpBtn* SizePicker() { return m_size; }
    TBtn* Button(int Index) { return m_buttons[static_cast<size_t>(Index)]; }
    TSpinNumEdit* Spin_CMYD(int Index) { return m_cmyd_spins[static_cast<size_t>(Index)]; }
    void Click_Button(int Index); // what a click on retouch (0), trim, rotate or erase (3) reports

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void apply_mode();
    void fire(TEventType Type, TEventSize Size, const String& Paper, int Copies, TCMYD_Orvo CMYD);
    void cmyd_changed();
    void draw_cmyd(TCanvas* Canvas, TPoint Point, TCMYD_Orvo CMYD);

    TColor m_color = clWindow;
    bool m_retouch = false;
    TRetouchType m_retouch_type = rtSharpen;
    bool m_color_fix = false;
    int m_color_fix_max = 0;
    TBrowserMode m_mode = bmOrder;
    String m_file_name = "default.jpg";
    String m_photo_size = "D4";
    int m_copy_cnt = 1;
    TOrdStyle m_ord_style = osNormal;
    TPrnQuality m_quality = pqNormal;
    bool m_skip_back = false;
    bool m_show_size = true;
    bool m_protect = false;
    TCMYD_Orvo m_cmyd = 0;

    TLookUpBtn* m_size;
    TSpinNumEdit* m_copy;
    std::array<TBtn*, 4> m_buttons{};
    QWidget* m_quality_mark;
    std::array<TSpinNumEdit*, 4> m_cmyd_spins{};
    TBitmap m_base_image, m_base_order, m_base_order2;
    std::array<TBitmap, 3> m_marks; // good, normal, bad
    // The name bars drawn last, by name and drawing state: the browser draws each photo's bar into its cell
    // picture and again into the cell it shows, and text costs more than the rest of a cell.
    std::unordered_map<String, std::unique_ptr<TBitmap>> m_name_bars;
};
