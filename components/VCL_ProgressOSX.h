// The picture progress bar: an empty bar with the filled part of a full bar copied over it, and a
// centred caption.
#pragma once

#include <QString>
#include <QWidget>

#include "Controls.h"
#include "Graphics.h"
#include "Types.h"

class TProgressOSX : public QWidget
{
public:
    explicit TProgressOSX(QWidget* Owner = nullptr);
    ~TProgressOSX() override;

    // Colour of the four corner pixels of the outline.
    void SetColor(TColor Value);
    TColor Color() const { return m_color; }
    // Empty bar and full bar; setting copies the picture.
    void SetProgBack(const TBitmap& Value);
    const TBitmap& ProgBack() const { return m_back_src; }
    void SetProgBar(const TBitmap& Value);
    const TBitmap& ProgBar() const { return m_bar; }
    // A value above MaxValue is lowered to it when the bar is next drawn.
    void SetProgress(int Value);
    int Progress() const { return m_progress; }
    void SetMaxValue(int Value);
    int MaxValue() const { return m_max; }
    void SetCaption(const QString& Value); // stored trimmed
    const QString& Caption() const { return m_caption; }
    void SetDrawOutLine(bool Value);
    bool DrawOutLine() const { return m_outline; }
    // A bar laid out at another width than its pictures shows them whole, stretched to its width (the
    // main window's top bar narrows it to the room beside its buttons); off, the pictures keep their size.
    void SetStretchPictures(bool Value);

    // Each accepts a null bar and then does nothing; the others show the bar, paint it at once and run
    // the waiting events, so a long operation on this thread shows its progress.
    static void Progress_Start(TProgressOSX* Bar, int Maximum, const QString& Caption);
    static void Progress_Step(TProgressOSX* Bar, int Value, const QString& Caption);
    static void Progress_End(TProgressOSX* Bar);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void Dirty();
    void Build_Back();

    TColor m_color = clWindow;
    TBitmap m_back_src;
    TBitmap m_bar;
    TBitmap m_back; // the drawn picture, rebuilt when dirty
    int m_progress = 0;
    int m_max = 100;
    QString m_caption;
    bool m_outline = false;
    bool m_stretch = false;
    bool m_dirty = true;
};
