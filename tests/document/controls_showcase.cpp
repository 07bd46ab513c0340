// Shows one window with the drawn controls of the editor's side panels: a memo under a skinned scroll bar
// skin, a skinned horizontal bar, the palette list with 40 generated pictures under two titles and the page
// strip with 12 generated pages. With a file name it saves a picture of the window there and ends; the
// screenshot script runs it under Xvfb.
#include <QApplication>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTimer>

#include <cmath>

#include "VCL_ImgList.h"
#include "VCL_ObjPreviews.h"
#include "VCL_ScrollBar_Skin.h"

namespace {

QColor hue(int i, int n, int sat = 150, int val = 220)
{
    return QColor::fromHsv((i * 360 / n) % 360, sat, val);
}

void set_image(TBitmap& b, const QImage& img)
{
    b.SetImage(img.convertToFormat(QImage::Format_ARGB32));
}

// A palette tile: a soft background with a shape of its own colour.
void tile(TBitmap& b, int i)
{
    QImage img(52, 52, QImage::Format_ARGB32);
    img.fill(QColor(0xF4, 0xF4, 0xF4));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(hue(i, 40, 200, 150), 2));
    p.setBrush(hue(i, 40));
    switch (i % 4) {
    case 0:
        p.drawEllipse(QRectF(8, 8, 36, 36));
        break;
    case 1:
        p.drawRoundedRect(QRectF(7, 11, 38, 30), 6, 6);
        break;
    case 2: {
        const QPointF star[3] = {{26, 6}, {46, 44}, {6, 44}};
        p.drawPolygon(star, 3);
        break;
    }
    default:
        p.drawRect(QRectF(12, 6, 28, 40));
        break;
    }
    p.end();
    set_image(b, img);
}

// A page: paper with a picture block and a few text lines.
void page(TBitmap& b, int i, bool spread)
{
    QImage img(spread ? 240 : 120, 170, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    const int halves = spread ? 2 : 1;
    for (int h = 0; h < halves; ++h) {
        const int x0 = h * 120;
        p.fillRect(x0 + 12, 14, 96, 80, hue(i * 2 + h, 24, 120, 210));
        p.fillRect(x0 + 24, 30, 40, 40, hue(i * 2 + h + 7, 24, 160, 170));
        for (int l = 0; l < 4; ++l)
            p.fillRect(x0 + 12, 108 + l * 12, l == 3 ? 50 : 96, 5, QColor(0xB8, 0xB8, 0xB8));
    }
    p.end();
    set_image(b, img);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget form;
    form.setWindowTitle(QStringLiteral("Quillon controls"));
    form.resize(900, 560);
    form.setStyleSheet(QStringLiteral("background: #ECEAE8"));

    auto* memo = new QPlainTextEdit(&form);
    memo->setGeometry(16, 16, 260, 300);
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    QString text;
    for (int i = 1; i <= 120; ++i)
        text += QStringLiteral("%1  folder line with a long name that passes the edge\n").arg(i, 3);
    memo->setPlainText(text);
    memo->setStyleSheet(QStringLiteral("background: white"));
    TScrollBar_Skin skin;
    skin.SetUIStyle(sbuBmpLT);
    skin.Attach(memo);

    auto* bar = new TScrollBarEx(&form);
    bar->setGeometry(16, 336, 260, 13);
    bar->SetUIStyle(sbuBmpLT);
    bar->SetMax(100);
    bar->SetPageSize(25);
    bar->SetPosition(40);

    auto* list = new TImgList(&form);
    list->setGeometry(296, 16, 588, 380);
    list->SetUIScrollBar(sbuRect);
    TBitmap title_pic, pic;
    title_pic.SetPixelFormat(pf32bit);
    title_pic.SetSize(1, 1);
    list->Item_Add(2, "palette", 0, "Frames", "", &title_pic, 0);
    for (int i = 0; i < 40; ++i) {
        if (i == 24)
            list->Item_Add(2, "palette", 100, "Symbols", "", &title_pic, 0);
        tile(pic, i);
        list->Item_Add(1, "palette", i + 1, "item " + std::to_string(i + 1), "/palette/" + std::to_string(i),
                       &pic, 0);
    }

    auto* strip = new TObjPreviews(&form);
    strip->setGeometry(0, 410, 900, 150);
    strip->SetclThumbSelected(0xEA7500);
    strip->SetOptions(Pv(poUI_CoverText) | Pv(poLock_Cover) | Pv(poLock_EndPage) | Pv(poPage_Ins) |
                      Pv(poPage_Swap));
    const TPxPageAttr kinds[12] = {ppaCoverDouble, ppaEndPageSingle, ppaPageSingle,    ppaPageDouble,
                                   ppaPageDouble,  ppaPageSingle,    ppaPageDouble,    ppaPageSingle,
                                   ppaPageDouble,  ppaPageSingle,    ppaEndPageSingle, ppaPageSingle};
    for (int i = 0; i < 12; ++i) {
        const bool spread = kinds[i] == ppaPageDouble || kinds[i] == ppaCoverDouble;
        page(pic, i, spread);
        strip->Set_Thumb(i, "page " + std::to_string(i), &pic, spread ? 420.f : 210.f, 297.f, kinds[i]);
    }
    strip->Select_Page(2);

    form.show();
    if (argc < 2)
        return app.exec();
    const QString out = QString::fromLocal8Bit(argv[1]);
    QTimer::singleShot(1500, [&] {
        memo->viewport()->update();
        QApplication::processEvents();
        const QPixmap shot = form.screen()->grabWindow(form.winId());
        app.exit(shot.save(out) ? 0 : 1);
    });
    return app.exec();
}
