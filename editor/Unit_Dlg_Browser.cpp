/*
 * Configures the photo browser, shows the folder picked in the tree and cuts a window's shape from
 * its key colour. The functions keep no state: settings live in the browser, the mask in the form.
 * TForm_Dlg_Photo_Tool runs the setup once, then the others on each folder choice and resize.
 */
#include "Unit_Dlg_Browser.h"

#include <QBitmap>
#include <QImage>
#include <QWidget>

#include <filesystem>

#include "Unit_Dlg_TrimBox.h"

void Dlg_Browser_Setup(TPhoto_Browser* Browser)
{
    Browser->SetBrowserMode(bmImage);
    Browser->FormatFilter = TFormats{fmtJpg};
    Browser->SetThumbSize(80);
    Browser->ThumbStyle = tsSquare;
    Browser->ThumbSeleColorOn = 0xB338FF; // (255, 56, 179)
    Browser->ThumbSeleWidth = 4;
    Browser->SetCacheActive(false);
    Browser->CacheFile = "pelworth.pel";
    Browser->SetCMYD_Active(false);
    Browser->SetFilter_Size(psAll);
    Browser->SetFilter_Paper(pDnCare);
    Browser->SetSkipInfoBack(true);
    Browser->SetShowStatus(false);
    Browser->PopUpItems = Pi(piSelect) | Pi(piUnselect) | Pi(piSelectAll) | Pi(piUnselectAll) | Pi(piRefresh);
    Browser->SetColor(clWhite);
    Browser->ColorFocusIn = clWhite;
    Browser->ColorFocusOut = clWhite;
}

String Dlg_Browser_Show_Folder(TPhoto_Browser* Browser, const String& TreePath)
{
    const String folder = TrimBox_Tree_Folder(TreePath);
    std::error_code ec;
    // With an error_code, a path that cannot be examined counts as no folder instead of throwing,
    // and the browser keeps the folder it had.
    if (folder.empty() || !std::filesystem::is_directory(folder, ec))
        return String();
    Browser->SetDirectory(folder);
    return folder;
}

int Dlg_Transparent_Key(QWidget* Form, TColor Key)
{
    if (!Form || Form->width() <= 0 || Form->height() <= 0)
        return 0;
    QImage look(Form->size(), QImage::Format_RGB32);
    // A new QImage holds undefined pixels; leftovers could otherwise match the key and be counted.
    look.fill(Qt::black);
    Form->render(&look, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    // TColor has red in its low byte: the default 16645887 is 0xFDFEFF, which gives red 255, green
    // 254, blue 253.
    const QRgb key = qRgb(Key & 0xFF, (Key >> 8) & 0xFF, (Key >> 16) & 0xFF);
    int holes = 0;
    for (int y = 0; y < look.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(look.constScanLine(y));
        for (int x = 0; x < look.width(); ++x)
            holes += line[x] == key;
    }
    // A mask from an earlier call would otherwise stay and keep cutting the window to its old
    // shape.
    if (holes == 0)
        Form->clearMask();
    else
        Form->setMask(QBitmap::fromImage(look.createMaskFromColor(key, Qt::MaskInColor)));
    return holes;
}
