// Shows the whole editor as the main window holds it: a design of photo pages written and opened through
// the editor's own open command, a text object selected with a click so that its property page shows, the
// layer list expanded, the photo column over a folder of generated photos, and the preview of every page
// beside it; saves a grab of each. The editor fills the screen as in the maximised main window.
// Usage: editor_screenshot <output folder>
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>

#include "Canvas_Test_Support.h"
#include "MessageBox.h"
#include "Unit_Editor.h"
#include "Unit_cDlg_ColorPicker.h"
#include "Unit_cDlg_Preview.h"
#include "Unit_cDlg_Progress.h"
#include "VCL_DivIvivad_Base_Text.h"
#include "VCL_Lang.h"

namespace {

// A photo of a soft two-colour gradient with a round "sun", written as a JPEG.
bool write_photo(const String& Path, int Seed, int W, int H)
{
    static const uint32_t colours[][2] = {
        {0x3A6EA5, 0xF2C14E}, {0x2E8B57, 0xE9F5DB}, {0x8E44AD, 0xF5B7B1}, {0xC0392B, 0xFAD7A0},
        {0x1B4F72, 0xAED6F1}, {0x7D6608, 0xF9E79F}, {0x117864, 0xA3E4D7}, {0x6E2C00, 0xEDBB99},
    };
    const uint32_t a = colours[Seed % 8][0], b = colours[Seed % 8][1];
    TBitmap bmp;
    bmp.SetPixelFormat(pf32bit);
    bmp.SetSize(W, H);
    const int cx = W * (2 + Seed % 5) / 8, cy = H / 3, r = H / 6;
    for (int y = 0; y < H; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(bmp.ScanLine(y));
        for (int x = 0; x < W; ++x) {
            const int t = (x * 128 / W + y * 127 / H);
            auto mix = [&](int shift) {
                return ((((a >> shift) & 0xFF) * (255 - t) + ((b >> shift) & 0xFF) * t) / 255) & 0xFF;
            };
            uint32_t px = 0xFF000000u | mix(16) << 16 | mix(8) << 8 | mix(0);
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r)
                px = 0xFFFFF4D6u;
            row[x] = px;
        }
    }
    return Jpg_Save(&bmp, Path, 90);
}

String Text_Face = "Noto Sans CJK KR";

using canvastest::add;
using canvastest::box;
using canvastest::quad;

// A photo window as large as fits the box at the photo's own aspect (W x H pixels), centred in it.
void photo_object(TDivIvivad& cv, TPxPage& p, const String& File, int W, int H, float x0, float y0, float x1,
                  float y1)
{
    TBitmap* d = nullptr;
    TBitmap* m = nullptr;
    TPxFrameWins w{};
    bool hm = false;
    const int32_t id = cv.FileDB()->Add_File(File, d, m, w, hm);
    Bmp_Free(d);
    Bmp_Free(m);
    TPxObj& o = add(p, paImgS);
    o.Name.Set("Photo");
    o.LastPiP = 0;
    o.PiPs[0].ImgID = id;
    o.PiPs[0].Unit = unInch;
    const float bw = x1 - x0, bh = y1 - y0, scale = std::min(bw / float(W), bh / float(H));
    const float iw = W * scale, ih = H * scale, ix = x0 + (bw - iw) / 2, iy = y0 + (bh - ih) / 2;
    o.PiPs[0].ImgQuad = quad(ix, iy, ix + iw, iy + ih);
    o.PiPs[0].FrameQuad = o.PiPs[0].ImgQuad;
    o.PiPs[0].DimWH = {float(W), float(H)};
    box(o.Pts, ix, iy, ix + iw, iy + ih);
}

TPxObj& text_object(TPxPage& p, const std::u16string& Text, float x0, float y0, float x1, float y1,
                    float Size)
{
    TPxObj& t = add(p, paText);
    t.Name.Set("Text");
    box(t.Pts, x0, y0, x1, y1);
    t.FontName.Set(Text_Face);
    t.FontHeight = Size;
    t.LineSpacing = 100;
    t.Color = 0x303030;
    Txt_WStr_To_Buffer(Text, t.Text);
    return t;
}

// Three pages: a cover with a title, and two inner pages of photos, one of them with a caption.
constexpr int Photo_W[3] = {640, 720, 800}, Photo_H = 480;

void design(TDivIvivad& cv, const std::vector<String>& Photos)
{
    Doc_Init(*Doc_Current);
    const TPxPageAttr kinds[3] = {ppaCoverSingle, ppaPageSingle, ppaPageSingle};
    for (int i = 0; i < 3; ++i) {
        TPxPage& p = Doc_Current->Pages[i];
        Page_Init(p, true);
        p.Attr = kinds[i];
        p.Size = TPxPageSize{unInch, {}, 10, 8, 300};
        p.Name.Set(i == 0 ? "Cover" : "Page " + std::to_string(i));
    }
    Doc_Current->Info.PageCount = 3;
    TPxPage& cover = Doc_Current->Pages[0];
    photo_object(cv, cover, Photos[0], Photo_W[0], Photo_H, 0.5f, 0.5f, 9.5f, 6.0f);
    text_object(cover, u"우리 가족 여행 2026", 0.8f, 6.3f, 9.2f, 7.5f, 0.7f);
    TPxPage& inner = Doc_Current->Pages[1];
    photo_object(cv, inner, Photos[1], Photo_W[1], Photo_H, 0.5f, 0.5f, 6.2f, 4.8f);
    photo_object(cv, inner, Photos[2], Photo_W[2], Photo_H, 6.5f, 0.5f, 9.5f, 3.9f);
    photo_object(cv, inner, Photos[3], Photo_W[0], Photo_H, 6.5f, 4.1f, 9.5f, 7.5f);
    text_object(inner, u"바닷가에서 보낸 오후", 0.6f, 5.2f, 6.2f, 6.2f, 0.5f);
    TPxPage& last = Doc_Current->Pages[2];
    photo_object(cv, last, Photos[4], Photo_W[1], Photo_H, 0.5f, 0.5f, 4.9f, 7.5f);
    photo_object(cv, last, Photos[5], Photo_W[2], Photo_H, 5.1f, 0.5f, 9.5f, 7.5f);
}

bool grab(QWidget& w, const QDir& out, const char* name)
{
    QTest::qWait(400);
    const bool ok = w.grab().save(out.filePath(name));
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(out.filePath(name)));
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: editor_screenshot <output folder>\n");
        return 2;
    }
    QDir out(QString::fromLocal8Bit(argv[1]));
    out.mkpath(".");
    QTemporaryDir dir;
    QDir root(dir.path());
    for (const char* sub : {"Editor", "Order", "Temp", "Cart", "Font", "Photos"})
        root.mkpath(sub);
    if (!Doc_Model_Start()) {
        std::fprintf(stderr, "the document model did not start\n");
        return 1;
    }
    Lang_Load(langKR);
    // Nothing here asks the user; an unexpected box is answered at once rather than waited for.
    Msg_Box_Answer = [](const TMsgBoxCall& c) {
        std::fprintf(stderr, "message: %s\n", QString::fromStdU16String(c.Text).toUtf8().constData());
        return IDOK;
    };

    std::vector<String> photos;
    for (int i = 0; i < 12; ++i) {
        const String f = root.filePath(QString("Photos/IMG_%1.jpg").arg(1001 + i)).toStdString();
        if (!write_photo(f, i, Photo_W[i % 3], Photo_H))
            return 1;
        photos.push_back(f);
    }

    // The editor as the main window holds it: a plain child filling the host, its own header hidden. The host
    // is the main window maximised on the screen, less its 41-pixel top bar and 2-pixel frame.
    const QSize screen = QGuiApplication::primaryScreen()->size();
    const QSize editor_size(screen.width() - 4, screen.height() - 45);
    QWidget host;
    host.resize(editor_size);
    TForm_Editor ed(&host);
    ed.setWindowFlags(Qt::Widget);
    ed.setParent(&host);
    ed.setGeometry(QRect(QPoint(0, 0), editor_size));
    ed.Op_Top_Header->hide();
    const String base = dir.path().toStdString() + "/";
    ed.Paths.Editor = base + "Editor/";
    ed.Paths.Order = base + "Order/";
    ed.Paths.Temp = base + "Temp/";
    ed.Paths.Cart = base + "Cart/";
    ed.Paths.Font = base + "Font/";
    ed.Host.Command = [] {
        return TEditor_Command{"http://127.0.0.1/PCApp/CmdType=Download", "trip.qvr", "포토북 10x8",
                               "가족 여행"};
    };
    ed.OV->SoundEffect = false;
    ed.Win_Buttons_Hide();
    // The dialogs the main window makes once and shares with the editor.
    Form_cDlg_Progress = new TForm_cDlg_Progress(&host);
    Form_cDlg_Preview = new TForm_cDlg_Preview(&host);
    Form_cDlg_ColorPicker = new TForm_cDlg_ColorPicker(&host);
    host.show();
    if (!QTest::qWaitForWindowExposed(&host))
        return 1;
    ed.FormActivate();

    // The captions use a face the text page offers, so that its font box shows it.
    for (int i = 0; i < ed.CB_Prop_Txt_Font->count(); ++i)
        if (ed.CB_Prop_Txt_Font->itemText(i).contains(QStringLiteral("Nanum"), Qt::CaseInsensitive)) {
            Text_Face = ed.CB_Prop_Txt_Font->itemText(i).toStdString();
            break;
        }
    std::printf("text face: %s (%d faces offered)\n", Text_Face.c_str(), ed.CB_Prop_Txt_Font->count());
    // The design goes to a file and comes back through the editor's open command.
    design(*ed.OV, photos);
    const String file = base + "Editor/trip.qvr";
    if (!ed.OV->Doc_Save(file, ed.Previews, true, nullptr, 2)) {
        std::fprintf(stderr, "the design could not be saved\n");
        return 1;
    }
    ed.Editor_Reset();
    ed.OP_Body_Menu_TopResize();
    ed.Design_Load(file);
    ed.OV->Page_Show(1, false, 1);
    ed.Layer_Panel_Show(1);
    // The photo column's tree opens the folder of photos; the tree reports its choice after a moment.
    ed.ShellTree->Select_Path(Shell_Parse(root.filePath("Photos").toStdString()));
    QTest::qWait(900);
    if (QTreeWidgetItem* node =
            ed.ShellTree->Node_Find(Shell_Parse(root.filePath("Photos").toStdString()), true)) {
        ed.ShellTree->setCurrentItem(node);
        ed.ShellTree->scrollToItem(node, QAbstractItemView::PositionAtCenter);
        QTest::qWait(900);
    }

    // A click on the caption of the inner page selects it.
    const TPxObj& caption = Doc_Current->Pages[1].Objs[3];
    const QPoint at = canvastest::at(ed.OV->View(), (caption.Pts.Pt[0].X + caption.Pts.Pt[2].X) / 2,
                                     (caption.Pts.Pt[0].Y + caption.Pts.Pt[2].Y) / 2);
    QTest::mouseClick(ed.OV, Qt::LeftButton, Qt::NoModifier, at);
    bool ok = grab(host, out, "editor_text.png");

    // The photo category: the column over the folder of photos, the layer panel collapsed to its sideways
    // caption.
    ed.Category_Select(1);
    ed.NB_Property->setCurrentIndex(0);
    ed.Layer_Panel_Show(0);
    ok &= grab(host, out, "editor_photos.png");

    // The top menu's preview over the editor: the whole screen once the window is up.
    bool shot = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible())
            return;
        poll.stop();
        QTest::qWait(400);
        const QString file = out.filePath("editor_preview.png");
        shot = QGuiApplication::primaryScreen()->grabWindow(0).save(file);
        std::printf("%s %s\n", shot ? "wrote" : "FAILED", qPrintable(file));
        w->close();
    });
    poll.start(50);
    ed.Btn_Menu_PreviewClick();
    return ok && shot ? 0 : 1;
}
