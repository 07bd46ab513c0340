// The floor the canvas's redraw benchmarks are set beside: decoded photos, already scaled to the size they
// are shown at, drawn by QPainter where the canvas shows them, into a white bitmap of the view's size.
#pragma once

#include <QImage>
#include <QPainter>
#include <QPoint>

#include <utility>
#include <vector>

#include "VCL_DivIvivad_Base_Geo.h"

using TBenchPlaced = std::vector<std::pair<QImage, QPoint>>;

// Photo scaled to the bounds of the quad (in Unit) on the view, at the bounds' top-left.
inline void Bench_Floor_Place(TBenchPlaced& Placed, const TPxView& View, uint8_t Unit, const TPxQuad& Quad,
                              const QImage& Photo)
{
    TPxQuad q;
    Doc_Quad_To_Screen(View, Unit, Quad, q, Doc_Screen_Dpi, false);
    const TFloatRect r = Geo_Quad_Bounds(q, 0);
    Placed.emplace_back(Photo.scaled(int(r.Right - r.Left), int(r.Bottom - r.Top)),
                        QPoint(int(r.Left), int(r.Top)));
}

inline void Bench_Floor_Draw(QImage& Target, const TBenchPlaced& Placed)
{
    Target.fill(Qt::white);
    QPainter painter(&Target);
    for (const auto& [img, at] : Placed)
        painter.drawImage(at, img);
    painter.end();
}
