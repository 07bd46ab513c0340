// The layer panel right of the canvas: the title picture over the layer list when expanded, a narrow side
// picture when collapsed; a click on either picture switches. The list's reports become canvas operations.
#include "Unit_Editor.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr TColor Panel_Colour = 0x282828;
constexpr int Title_Width = 140, Title_Height = 22;
constexpr int Side_Width = 22, Side_Height = 109;

// A picture that reports a left click.
class TLayer_Picture : public QLabel
{
public:
    TLayer_Picture(QWidget* Parent, const QPixmap& Picture, const char* Name) : QLabel(Parent)
    {
        setObjectName(Name);
        setPixmap(Picture);
        resize(Picture.size());
        setCursor(Qt::PointingHandCursor);
    }
    std::function<void()> OnClick;

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton && OnClick)
            OnClick();
    }
};

QPixmap layer_picture(bool Title)
{
    const QSize size = Title ? QSize(Title_Width, Title_Height) : QSize(Side_Width, Side_Height);
    QPixmap pm(size);
    pm.fill(QColor(0x3C, 0x3C, 0x3C));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0x5A, 0x5A, 0x5A));
    p.drawRect(QRect(QPoint(0, 0), size).adjusted(0, 0, -1, -1));
    QFont f(QStringLiteral("Noto Sans CJK KR"));
    f.setPixelSize(11);
    p.setFont(f);
    p.setPen(Qt::white);
    const QString text = QStringLiteral("레이어");
    // The arrow points the way the panel goes on a click: right to collapse, left to expand.
    if (Title) {
        p.drawText(QRect(8, 0, size.width() - 24, size.height()), Qt::AlignVCenter | Qt::AlignLeft, text);
        const QPointF tip(size.width() - 8.0, size.height() / 2.0);
        p.setBrush(Qt::white);
        p.drawPolygon(QPolygonF({tip, tip + QPointF(-5, -4), tip + QPointF(-5, 4)}));
    } else {
        const QPointF tip(6.0, 12.0);
        p.setBrush(Qt::white);
        p.drawPolygon(QPolygonF({tip, tip + QPointF(5, -4), tip + QPointF(5, 4)}));
        // Turned a quarter clockwise the glyphs' upper side faces right: the baseline stands left of the
        // middle by half the ink's height, so that the whole caption fits the narrow picture.
        const QRectF ink = QFontMetricsF(f).tightBoundingRect(text);
        p.translate(size.width() / 2.0 + (ink.top() + ink.bottom()) / 2.0, 24 - ink.left());
        p.rotate(90);
        p.drawText(QPointF(0, 0), text);
    }
    return pm;
}

} // namespace

void TForm_Editor::Layers_Build()
{
    auto* side = new TLayer_Picture(Pnl_Layer, layer_picture(false), "Img_Layer_V");
    auto* title = new TLayer_Picture(Pnl_Layer, layer_picture(true), "Img_Layer_H");
    Ctl_Set_Align(title, alTop);
    Img_Layer_V = side;
    Img_Layer_H = title;
    ObjLayer = new TObjLayerList(Pnl_Layer);
    ObjLayer->setObjectName("ObjLayer");
    ObjLayer->SetAlign(alClient);
    ObjLayer->SetColor_Base(0x707070);
    ObjLayer->SetColor_Sel(0x909090);
    ObjLayer->SetLayer_Delete(true);
    ObjLayer->SetLayer_Move(true);
    ObjLayer->SetUIScrollBar(sbuRect);
    ObjLayer->OnChange = [this](TLayerChg c, const TLayerName& n, int src, int dst, bool lock, bool visible) {
        ObjLayerChange(c, n, src, dst, lock, visible);
    };
    title->OnClick = [this] { Layer_Panel_Show(0); };
    side->OnClick = [this] { Layer_Panel_Show(1); };
    QPalette pl = Pnl_Layer->palette();
    pl.setColor(QPalette::Window,
                QColor(Panel_Colour & 0xFF, (Panel_Colour >> 8) & 0xFF, Panel_Colour >> 16));
    Pnl_Layer->setPalette(pl);
    Pnl_Layer->setAutoFillBackground(true);
    Layer_Panel_Show(0);
}

void TForm_Editor::Layer_Panel_Show(int Mode)
{
    if (Mode != 0 && Mode != 1)
        return;
    const bool expanded = Mode == 1;
    Img_Layer_H->setVisible(expanded);
    ObjLayer->setVisible(expanded);
    Img_Layer_V->setVisible(!expanded);
    const QLabel* picture = static_cast<const QLabel*>(expanded ? Img_Layer_H : Img_Layer_V);
    Pnl_Layer->resize(picture->pixmap().width(), Pnl_Layer->height());
}

void TForm_Editor::ObjLayerChange(TLayerChg LayerChange, const TLayerName&, int LayerSrcID, int LayerDstID,
                                  bool Lock, bool Visible)
{
    switch (LayerChange) {
    case lcSelect:
        OV->Obj_Layer_State(LayerSrcID, Lock ? 1 : 0, Visible ? 1 : 0);
        break;
    case lcSwap:
        OV->Obj_Swap(LayerSrcID, LayerDstID);
        break;
    case lcDelete:
        OV->Obj_Delete(LayerSrcID);
        break;
    case lcClear:
    case lcRename:
        break;
    }
}
