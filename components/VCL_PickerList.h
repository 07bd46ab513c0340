// A skinned drop-down button showing the chosen line of a list; it opens the list as a popup under
// itself. A line is a display part, optionally followed by "::" and a font face in which the popup writes
// that row (and the rows after it).
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

#include "Font.h"
#include "Graphics.h"
#include "Types.h"
#include "VCL_Picker_Button.h"

enum TplState : uint8_t
{
    plsNormal,
    plsOver,
    plsPressed
};

class TPickerList;

// The popup list: one row of ItemHeight a line, the row under the mouse highlighted.
class TplList : public QWidget
{
public:
    explicit TplList(TPickerList* Button);

    int ItemIndex() const { return m_index; }
    void SetItemIndex(int V);
    TplState State() const { return m_state; }
    void SetState(TplState S) { m_state = S; }
    // The picture of the rows as painted.
    QImage Rows_Image();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void Hide_Popup();

    TPickerList* m_button;
    int m_index = -1;
    TplState m_state = plsNormal;
    TBitmap m_rows;
};

class TPickerList : public TPickerButton
{
public:
    using TplOnChange = std::function<void(QObject* Sender, int Inx, const String& Text)>;

    explicit TPickerList(QWidget* Owner = nullptr);
    ~TPickerList() override;

    void SetBtnFont(const TFont& F);
    const TFont& BtnFont() const { return m_font; }
    // Copies the lines; the first line is selected, then the last line equal to it (trimmed, without case).
    void SetItems(const std::vector<String>& Lines);
    const std::vector<String>& Items() const { return m_items; }
    // 0 <= V < line count and V <= 255, else -1; no event.
    void SetItemIndex(int V);
    int ItemIndex() const { return m_index; }
    void SetItemHeight(int V);
    int ItemHeight() const { return m_item_height; }
    // Selects the first line whose display part equals T, trimmed and without case; nothing when none does.
    void SetText(const String& T);
    // The display part of the selected line.
    String GetText() const;
    void SetState(TplState S) { Set_Face_State(S); }
    TplState State() const { return static_cast<TplState>(Face_State()); }
    TplList* Popup() { return m_popup; }

    // The popup's top-left corner for a button whose bottom-left corner is at P on a screen of the given
    // size; ButtonLeft is the button's left edge on the screen.
    static TPoint Popup_Pos(TPoint P, int PopupW, int PopupH, int ButtonW, int ButtonH, int ButtonLeft,
                            int ScreenW, int ScreenH, bool SingleMonitor);

    TplOnChange OnChange;

protected:
    void Draw_Content(TBitmap& Face) override;
    void Open_Popup() override;

private:
    friend class TplList;

    TplList* m_popup;
    TFont m_font;
    std::vector<String> m_items;
    int m_index = 0;
    int m_item_height = 24;
    String m_line; // the stored selected line
};

// The display part and the font face of a line ("display :: face"); the face is empty when there is none.
void PickerList_Split(const String& Line, String& Display, String& Face);
