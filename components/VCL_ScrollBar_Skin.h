// Two drawn scroll bars laid over the native scroll bars of a windowed control (a tree, a memo). The skin
// follows the native bars through the control's window procedure and scrolls the control by posting it
// scroll messages, so the control keeps doing its own scrolling.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

#include "VCL_ScrollBarEx.h"
#include "WndProc.h"

using TScrollBar_OnDebug = std::function<void(const String& Msg)>;

// One native bar as the skin last read it; Left and Top are in the client coordinates of the control's
// parent. All zero when the bar is not shown.
struct TScrollBar_SkinInfo
{
    bool Visible = false;
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    int Max = 0;
    int Position = 0;
    int PageSize = 0;
};

class TScrollBar_Skin : public QObject
{
public:
    explicit TScrollBar_Skin(QObject* Owner = nullptr);
    // Gives the control and its parent back their own window procedures, so a skin freed before the
    // control leaves nothing behind.
    ~TScrollBar_Skin() override;

    // False when already attached. There is no detach.
    bool Attach(QWidget* Control);

    void SetUIStyle(TsbrUIStyle Value);
    TsbrUIStyle UIStyle() const { return m_style; }
    void SetBackGround(TColor Value);
    TColor BackGround() const { return m_background; }
    void SetScrollNormal(TColor Value);
    TColor ScrollNormal() const { return m_normal; }
    void SetScrollPress(TColor Value);
    TColor ScrollPress() const { return m_press; }
    void SetSkinThick(int Value);
    int SkinThick() const { return m_skin_thick; }

    TScrollBarEx* VertBar() { return m_vert; }
    TScrollBarEx* HorzBar() { return m_horz; }
    const TScrollBar_SkinInfo& VertInfo() const { return m_vinfo; }
    const TScrollBar_SkinInfo& HorzInfo() const { return m_hinfo; }

    TScrollBar_OnDebug OnDebug;

private:
    void Control_WndProc(TMessage& Message);
    void Parent_WndProc(TMessage& Message);
    void Read_Bar(bool Vertical, TScrollBar_SkinInfo& Info);
    void Refresh();
    void Apply(TScrollBarEx* Bar, const TScrollBar_SkinInfo& Info, int Width);
    void VScroll(QObject* Sender, TScrollCode ScrollCode, int& ScrollPos);
    void HScroll(QObject* Sender, TScrollCode ScrollCode, int& ScrollPos);

    QPointer<QWidget> m_control;
    QPointer<QWidget> m_parent;
    TWndMethod m_control_old;
    TWndMethod m_parent_old;
    uint32_t m_control_hook = 0;
    uint32_t m_parent_hook = 0;
    bool m_attached = false;
    QPointer<TScrollBarEx> m_vert;
    QPointer<TScrollBarEx> m_horz;
    TScrollBar_SkinInfo m_vinfo;
    TScrollBar_SkinInfo m_hinfo;
    TsbrUIStyle m_style = sbuRect;
    TColor m_background = 0xFAFAFA;
    TColor m_normal = 0xB0B0B0;
    TColor m_press = 0x808080;
    int m_skin_thick = 10;
};
