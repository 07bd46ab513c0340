// A panel that paints a horizontally tiled background strip, paints itself as a normal panel, or leaves
// painting to its owner.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

#include "Graphics.h"
#include "Types.h"

using TOnOwnerDraw = std::function<void(TCanvas* Canvas, int Width, int Height)>;

class TODPanel : public QWidget
{
public:
    explicit TODPanel(QWidget* Owner = nullptr);
    ~TODPanel() override;

    void SetBackBmpClip(const TBitmap& Bmp);
    void SetBackBmpUse(bool B);
    bool BackBmpUse() const { return m_use; }
    void SetOwnerDraw(bool B) { m_owner_draw = B; }
    bool OwnerDraw() const { return m_owner_draw; }
    void SetCaption(const QString& T);
    const TBitmap& Background() const { return m_back; }
    // How many times the strip was drawn into the background at the last rebuild.
    int Tiles() const { return m_tiles; }

    TOnOwnerDraw OnOwnDraw;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void Rebuild();

    TBitmap m_strip, m_back, m_surface;
    bool m_use = false;
    bool m_owner_draw = false;
    QString m_caption;
    int m_tiles = 0;
};
