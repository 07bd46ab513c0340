// A picture whose frames are stacked vertically: shows one frame, or plays them in a loop as a busy
// animation at ten frames a second.
#pragma once

#include <QWidget>

#include <functional>

#include "Controls.h"
#include "Forms.h"
#include "Graphics.h"
#include "Types.h"

using TOnFocused = std::function<void(QObject* Sender)>;

class TMImages : public QWidget
{
public:
    explicit TMImages(QWidget* Owner = nullptr);
    ~TMImages() override;

    // With a bitmap the control takes the bitmap's width and one frame's height. A count below 1 is
    // refused and the old one kept.
    void SetFrameCount(int Value);
    int FrameCount() const { return m_frame_count; }
    void SetFrameNo(int Value);
    int FrameNo() const { return m_frame_no; }
    // Starts from frame 1 or stops the timer.
    void SetAnimation(bool Value);
    bool Animation() const { return m_animation; }
    // With AniBase the loop goes back to frame 2, so frame 1 shows only when the animation starts.
    void SetAniBase(bool Value) { m_ani_base = Value; }
    bool AniBase() const { return m_ani_base; }
    // Copies the picture; the control takes its height (30 for an empty one).
    void SetBitmap(const TBitmap& Value);
    const TBitmap& Bitmap() const { return m_bitmap; }

    // The frame the animation is at (0 between the last frame's two ticks and the loop's start).
    int Frame_Counter() const { return m_counter; }
    bool Timer_Running() const { return m_timer.Enabled(); }
    // One tick of the animation timer.
    void Timer_Tick();

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TOnFocused OnFocused;
    TMouseMoveEvent OnMouseMove;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    int Frame_Height() const;

    TBitmap m_bitmap;
    int m_frame_count = 1;
    int m_frame_no = 1;
    bool m_animation = false;
    bool m_ani_base = false;
    int m_counter = 1;
    int m_shown = 1; // the frame the last repainting tick showed
    TTimer m_timer;
};
