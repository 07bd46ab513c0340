// The AI windows of the screenshot program, each in the state of a finished run.
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>

#include "Unit_AI_Gem.h"
#include "Unit_AI_Img.h"
#include "Unit_AI_Txt.h"
#include "VCL_AI_Env.h"

// Fills three AI windows with fixed sample results and passes each to save, defined in
// dialog_screenshots.cpp, which shows, grabs and hides it. One drawn picture, written to the
// temporary folder first, is read back by path for both the page window and the image window. The
// AI environment is set before the first window is made and released after the last grab.
bool save(QWidget* w, const QDir& out, const char* name);

bool AI_Screenshots(const QDir& out, const QTemporaryDir& dir)
{
    VCL_AI_Env::AI_Env =
        new VCL_AI_Env::TAI_Env({dir.filePath("none").toStdString()}, dir.filePath("ai").toStdString());
    QImage shoe(512, 512, QImage::Format_RGB32);
    shoe.fill(Qt::white);
    // The left edge slopes from x = 166 on row 160 to x = 100 on row 359, while green rises from
    // 30 to 79.
    for (int y = 160; y < 360; ++y)
        for (int x = 100 + (360 - y) / 3; x < 420; ++x)
            shoe.setPixel(x, y, qRgb(170, 30 + (y - 160) / 4, 40));
    const QString shoe_file = dir.filePath("shoe.png");
    shoe.save(shoe_file);
    bool ok = true;

    TForm_AI_Gem gem;
    gem.MemoRx->setPlainText(
        QStringLiteral("<LAYOUT width=\"1200\" height=\"1500\" color=\"#FAF0E6\">\n"
                       "<TEXT left=\"90\" top=\"60\" size=\"48\" hint=\"title\">빨간 구두</TEXT>\n"
                       "<IMAGE left=\"300\" top=\"300\" width=\"600\" height=\"600\">out.png"
                       "</IMAGE>\n</LAYOUT>"));
    gem.Rx_Add(QStringLiteral("3.2[초] / 2.3[원]"));
    gem.Rx_Add(QStringLiteral("Saved out.png"));
    gem.ImgOut->setPixmap(QPixmap(shoe_file));
    gem.Lbl_Price->setText(QStringLiteral("4.5[원]"));
    // The &= does not short-circuit, so after a failed grab the later windows are still saved and
    // the result stays false.
    ok &= save(&gem, out, "ai_page.png");

    TForm_AI_Txt txt;
    txt.CB_AskChange();
    txt.Memo_Rcv->setPlainText(QStringLiteral("발끝까지 우아하게, 하루 종일 편안하게.\n-- 끝--"));
    ok &= save(&txt, out, "ai_text.png");

    TForm_AI_Img img;
    img.View->Load_File(shoe_file.toStdString());
    img.Memo_Prompt->setPlainText(
        QStringLiteral("A red patent leather high heel pump on a pure white background"));
    ok &= save(&img, out, "ai_image.png");
    VCL_AI_Env::AI_Env_Done();
    return ok;
}
