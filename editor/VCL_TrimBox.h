// The crop box: a JPEG photo fitted into the control and a crop rectangle of a fixed aspect that the user
// slides along the photo's free direction; the caller saves the cropped part of the full-size photo.
#pragma once

#include <QWidget>

#include <functional>

#include "Controls.h"
#include "Graphics.h"

struct TTrimRectF
{
    float Left = 0, Top = 0, Right = 0, Bottom = 0;
    float Width() const { return Right - Left; }
    float Height() const { return Bottom - Top; }
};

// The largest rectangle of aspect w : h centred in a box of W x H (the box at the origin).
TTrimRectF TrimBox_Fit(float w, float h, float W, float H);

class TTrimBox : public QWidget
{
public:
    explicit TTrimBox(QWidget* Owner = nullptr);
    ~TTrimBox() override;

    // Setting the name loads the photo; a name that is no readable JPEG leaves the box empty.
    void SetFileName(const String& Value) { Image_Load(Value); }
    const String& FileName() const { return m_file_name; }
    void SetTrimRatio(float Value);
    float TrimRatio() const { return m_trim_ratio; }
    void SetUIMargin(int Value);
    int UIMargin() const { return m_margin; }
    void SetUILineColor(TColor Value);
    TColor UILineColor() const { return m_line_color; }
    void SetUILineWidth(int Value);
    int UILineWidth() const { return m_line_width; }
    void SetColor(TColor Value);
    TColor Color() const { return m_color; }

    // Called with the freshly drawn picture before it is shown.
    std::function<void(TBitmap* Bmp)> OnTrimDraw;
    TDragOverEvent OnDragOver;
    TDragDropEvent OnDragDrop;

    // Loads and shows a JPEG; false, with no photo and no name, when it is not readable.
    bool Image_Load(const String& FileName);
    // Forgets the photo: centred position, no photo, size 100 x 100.
    void Trim_Reset();
    // Writes the cropped part of the full-size photo as a JPEG of quality 98; false without a photo or
    // when the photo cannot be decoded or written.
    bool Trim_Save(const String& FileName);

    // The trim state as last laid out, in control pixels.
    bool Has_Photo() const { return m_has_photo; }
    const TTrimRectF& Photo_Rect() const { return m_photo_rect; }
    const TTrimRectF& Trim_Rect() const { return m_trim_rect; }
    uint8_t Free_Direction() const { return m_direction; } // 0 horizontal, 1 vertical
    float Slack() const { return m_slack; }
    float Position() const { return m_position; }
    QSize Full_Size() const { return m_full_size; }
    const TBitmap& Back() const { return m_back; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void Changed();
    void Layout();
    void Draw();

    String m_file_name;
    float m_trim_ratio = 1;
    int m_margin = 5;
    TColor m_line_color = clRed;
    int m_line_width = 2;
    TColor m_color = clWhite;

    TBitmap m_back, m_photo, m_help;
    bool m_dirty = true;

    TTrimRectF m_photo_rect, m_trim_rect;
    QSize m_full_size{100, 100};
    uint8_t m_direction = 0;
    float m_slack = 0;
    float m_position = 0.5f;
    bool m_has_photo = false;

    bool m_dragging = false;
    QPoint m_press, m_current;
    float m_press_position = 0.5f;
};
