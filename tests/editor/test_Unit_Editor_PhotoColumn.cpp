// The editor's photo column and the rest of its page bar on the real form over a folder of photos the tests
// write: the folder tree opens a folder in the browser, the two toggles sort it, auto-fill fills the
// design's frames and the browser marks the photos in use; the layer list follows the page's objects; the
// page-size button and the column's splitters refuse sizes out of their range.
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "../components/Widget_Test_Support.h"
#include "Canvas_Test_Support.h"
#include "DragDrop.h"
#include "Editor_Test_Support.h"
#include "MessageBox.h"
#include "Unit_Dlg_Page_Size.h"
#include "Unit_Editor.h"
#include "Unit_Editor_PhotoBrowser.h"
#include "Unit_Editor_Props_Back.h"
#include "Unit_Editor_Tool_Windows.h"
#include "Unit_cDlg_Preview.h"
#include "VCL_Lang.h"

namespace {

using canvastest::box;

// The file names of a list, in its order.
std::vector<String> names(const TStringList& l)
{
    std::vector<String> out;
    for (const String& s : l.Strings)
        out.push_back(QFileInfo(QString::fromStdString(s)).fileName().toStdString());
    return out;
}

// Whether a view edits a label now: its state, which the view keeps protected.
struct ViewState : QAbstractItemView
{
    static bool editing(const QAbstractItemView* View)
    {
        return (View->*&ViewState::state)() == EditingState;
    }
};

// The folder tree among a window's controls.
TShellTree* tree_of(QWidget* Window)
{
    for (QTreeWidget* t : Window->findChildren<QTreeWidget*>())
        if (auto* tree = dynamic_cast<TShellTree*>(t))
            return tree;
    return nullptr;
}

class PhotoColumn : public editortest::EditorTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(start([this](const TMsgBoxCall& c) {
            messages.push_back(QString::fromStdU16String(c.Text).toStdString());
            return IDOK;
        }));
        make_form();
        ed->Photo_Column_Activate();
    }

    // A folder of grey JPEGs by name; with exiftool at hand each carries its shooting date.
    String photos(const std::vector<std::pair<const char*, const char*>>& files, const char* sub = "photos")
    {
        const QString folder = dir.filePath(sub);
        QDir().mkpath(folder);
        for (const auto& [name, date] : files) {
            const String f = (folder + "/" + name).toStdString();
            EXPECT_TRUE(canvastest::write_jpeg(f, 0x808080, 120, 90));
            if (date && !QStandardPaths::findExecutable("exiftool").isEmpty())
                QProcess::execute("exiftool",
                                  {"-q", "-overwrite_original", QString("-DateTimeOriginal=%1").arg(date),
                                   QString::fromStdString(f)});
        }
        return folder.toStdString();
    }
    void open_in_tree(const String& folder)
    {
        ed->ShellTree->Select_Path(Shell_Parse(folder));
        QApplication::processEvents();
    }
    // n inner pages of 6 x 4 inches, each with two empty photo frames.
    void book(int n)
    {
        editortest::blank_pages(n, ppaPageSingle);
        for (int p = 0; p < n; ++p) {
            TPxPage& pg = Doc_Current->Pages[p];
            for (int k = 0; k < 2; ++k) {
                TPxObj& o = canvastest::add(pg, paPoly1);
                box(o.Pts, 0.5f + 3 * k, 0.5f, 2.5f + 3 * k, 3.5f);
                o.Include_Imgs = 1;
                o.LastPiP = 0;
            }
        }
        ed->OV->Page_Show(0, false, 1);
    }
    static int filled()
    {
        int32_t f = 0, t = 0;
        TDivIvivad::Image_Count(*Doc_Current, f, t);
        return f;
    }
    TStringList listed() const
    {
        TStringList l;
        Editor_Browser_All_Files(ed->BrowserAll, l);
        return l;
    }

    std::vector<String> messages;
};

TEST_F(PhotoColumn, ChosenFolderOpensInTheBrowserAndAMissingOneChangesNothing)
{
    const QString gone = dir.filePath("gone");
    QDir().mkpath(gone);
    const String folder = photos({{"b.jpg", nullptr}, {"a.jpg", nullptr}, {"c.jpg", nullptr}});
    open_in_tree(folder);
    EXPECT_EQ(QDir(QString::fromStdString(Editor_Browser_Directory(ed->BrowserAll))),
              QDir(QString::fromStdString(folder)));
    EXPECT_EQ(Editor_Browser_Count(ed->BrowserAll), 3);

    // A folder that went away after the tree showed it leaves the browser where it was.
    QTreeWidgetItem* node = ed->ShellTree->Node_Find(Shell_Parse(gone.toStdString()), true);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(QDir(QString::fromStdString(Shell_Path(TCustomShellTree::Node_IDList(node)))), QDir(gone));
    QDir().rmdir(gone);
    ed->ShellTree->setCurrentItem(node);
    ed->ShellTreeHistory();
    EXPECT_EQ(QDir(QString::fromStdString(Editor_Browser_Directory(ed->BrowserAll))),
              QDir(QString::fromStdString(folder)));
    EXPECT_EQ(Editor_Browser_Count(ed->BrowserAll), 3);
}

// Every window's folder tree is read-only: on a folder chosen in it, F2, a new name and Enter, as a user
// renames, open no label editor and leave the folder's name on disk.
TEST_F(PhotoColumn, EveryWindowsFolderTreeRenamesNoFolder)
{
    using TCheck = std::function<void(TShellTree*)>;
    const struct
    {
        const char* window;
        std::function<void(const TCheck&)> open; // shows the window, checks its tree, closes it
    } windows[] = {
        {"the photo column", [&](const TCheck& check) { check(ed->ShellTree); }},
        {"the photo tool",
         [&](const TCheck& check) {
             std::unique_ptr<TForm> tool = Tool_Window_Make(twThumbnail, ed.get(), String(), String());
             tool->show();
             ASSERT_TRUE(QTest::qWaitForWindowExposed(tool.get()));
             check(tree_of(tool.get()));
         }},
        {"the trim box",
         [&](const TCheck& check) {
             editortest::answer_modal<TForm>(
                 [&](TForm* box) {
                     check(tree_of(box));
                     box->Close();
                 },
                 "the trim box never opened");
             Props_Background_Crop(ed.get(), dir.path().toStdString(), 1.0f, path("crop.jpg"));
         }},
    };
    int n = 0;
    for (const auto& w : windows) {
        SCOPED_TRACE(w.window);
        const QString folder = dir.filePath(QString("folder %1").arg(++n));
        const QString renamed = dir.filePath(QString("renamed %1").arg(n));
        ASSERT_TRUE(QDir().mkpath(folder));
        bool checked = false;
        w.open([&](TShellTree* tree) {
            ASSERT_NE(tree, nullptr);
            EXPECT_TRUE(tree->ReadOnly);
            // The folder is new: a tree that listed its parent before finds it once the change notice has
            // come, which on a busy machine may take a while.
            const auto selected = [&] {
                tree->Select_Path(Shell_Parse(folder.toStdString()));
                QApplication::processEvents();
                const QTreeWidgetItem* n = tree->currentItem();
                return n && QDir(QString::fromStdString(Shell_Path(TCustomShellTree::Node_IDList(n)))) ==
                                QDir(folder);
            };
            static_cast<void>(QTest::qWaitFor(selected, 10000)); // the checks below say what was found
            QTreeWidgetItem* node = tree->currentItem();
            ASSERT_NE(node, nullptr);
            ASSERT_EQ(QDir(QString::fromStdString(Shell_Path(TCustomShellTree::Node_IDList(node)))),
                      QDir(folder));
            tree->activateWindow();
            tree->setFocus();
            QTest::keyClick(tree, Qt::Key_F2);
            EXPECT_FALSE(ViewState::editing(tree));
            QWidget* typing = QApplication::focusWidget() ? QApplication::focusWidget() : tree;
            QTest::keyClicks(typing, QFileInfo(renamed).fileName());
            QTest::keyClick(typing, Qt::Key_Return);
            QApplication::processEvents();
            EXPECT_FALSE(ViewState::editing(tree));
            checked = true;
        });
        EXPECT_TRUE(checked);
        EXPECT_TRUE(QFileInfo(folder).isDir());
        EXPECT_FALSE(QFileInfo::exists(renamed));
    }
}

TEST_F(PhotoColumn, PhotosWrittenIntoTheShownFolderAppearAndGoWithoutARestart)
{
    const String folder = photos({{"a.jpg", nullptr}, {"b.jpg", nullptr}});
    open_in_tree(folder);
    ASSERT_EQ(Editor_Browser_Count(ed->BrowserAll), 2);
    // As the photo tools write: a file beside the target, renamed over it when complete.
    const QString part = QString::fromStdString(folder) + "/a.Retouch.jpg.part-x1";
    ASSERT_TRUE(canvastest::write_jpeg(part.toStdString(), 0x405060, 120, 90));
    ASSERT_TRUE(QFile::rename(part, QString::fromStdString(folder) + "/a.Retouch.jpg"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Editor_Browser_Count(ed->BrowserAll) == 3; }, 5000));
    auto sorted_names = [&] {
        std::vector<String> n = names(listed());
        std::sort(n.begin(), n.end());
        return n;
    };
    EXPECT_EQ(sorted_names(), (std::vector<String>{"a.Retouch.jpg", "a.jpg", "b.jpg"}));

    ASSERT_TRUE(QFile::remove(QString::fromStdString(folder) + "/a.jpg"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Editor_Browser_Count(ed->BrowserAll) == 2; }, 5000));
    EXPECT_EQ(sorted_names(), (std::vector<String>{"a.Retouch.jpg", "b.jpg"}));
}

TEST_F(PhotoColumn, DesktopByNameOpensTheUsersDesktopFolder)
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    ASSERT_FALSE(desktop.isEmpty());
    QDir().mkpath(desktop);
    ASSERT_TRUE(canvastest::write_jpeg((desktop + "/on_desktop.jpg").toStdString(), 0x808080, 60, 40));
    ed->ShellTree->Setroot("rsDesktop");
    ed->ShellTree->Select_Path(Pidl_Desktop);
    QApplication::processEvents();
    const QString chosen = QString::fromStdString(ed->ShellTree->Get_Selected_Path()).toUpper();
    ASSERT_TRUE(chosen == "DESKTOP" || chosen == QStringLiteral("바탕 화면")) << chosen.toStdString();
    EXPECT_EQ(QDir(QString::fromStdString(Editor_Browser_Directory(ed->BrowserAll))), QDir(desktop));
    EXPECT_EQ(names(listed()), std::vector<String>{"on_desktop.jpg"});
    QFile::remove(desktop + "/on_desktop.jpg");
}

TEST_F(PhotoColumn, SortTogglesOrderByNameAndByShootingDate)
{
    if (QStandardPaths::findExecutable("exiftool").isEmpty())
        GTEST_SKIP() << "exiftool (libimage-exiftool-perl) writes the shooting dates";
    // Name order a, b, c; date order b (2019), c (2020), a (2021).
    open_in_tree(photos({{"a.jpg", "2021:01:01 10:00:00"},
                         {"b.jpg", "2019:01:01 10:00:00"},
                         {"c.jpg", "2020:01:01 10:00:00"}}));
    struct Step
    {
        TBtn* Button;
        std::vector<String> Order;
        int NameState, DateState;
    };
    // The name toggle starts down (3) and the date toggle half-way (2).
    const Step steps[] = {
        {ed->Btn_Sort_By_Name, {"a.jpg", "b.jpg", "c.jpg"}, 1, 2}, // up: ascending
        {ed->Btn_Sort_By_Name, {"c.jpg", "b.jpg", "a.jpg"}, 3, 2}, // down: descending
        {ed->Btn_Sort_By_Date, {"a.jpg", "c.jpg", "b.jpg"}, 2, 3}, // from 2: newest first, name to 2
        {ed->Btn_Sort_By_Date, {"b.jpg", "c.jpg", "a.jpg"}, 2, 1}, // up: oldest first
        {ed->Btn_Sort_By_Name, {"a.jpg", "b.jpg", "c.jpg"}, 1, 2}, // from 2: ascending, date to 2
    };
    int n = 0;
    for (const Step& s : steps) {
        click_at(*s.Button, QPoint(5, 5));
        EXPECT_EQ(names(listed()), s.Order) << "step " << n;
        EXPECT_EQ(ed->Btn_Sort_By_Name->AB_BtnInx(), s.NameState) << "step " << n;
        EXPECT_EQ(ed->Btn_Sort_By_Date->AB_BtnInx(), s.DateState) << "step " << n;
        ++n;
    }
}

TEST_F(PhotoColumn, AutoFillTakesTheSelectionOrEveryPhotoAndSaysWhenTheDesignIsComplete)
{
    const std::string full = "자동 편집 기능으로, 사진이 모두 담겼습니다.";
    const std::string refused =
        "모든 사진이 담겨서, 앨범이 완성된 상태이므로,\r\n사진자동담기 기능을 사용하실 수 없습니다.";
    open_in_tree(photos({{"a.jpg", nullptr}, {"b.jpg", nullptr}, {"c.jpg", nullptr}}));
    ASSERT_EQ(Editor_Browser_Count(ed->BrowserAll), 3);

    // No selection: every photo of the folder, across the pages, and the design is not complete yet.
    book(2);
    click_at(*ed->Btn_Xfer, QPoint(5, 5));
    EXPECT_EQ(filled(), 3);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(ed->Btn_Xfer->Enabled());

    // One selected photo fills one frame, the empty one, and completes the design; the photos placed
    // before stay where they are.
    QWidget* browser = Editor_Browser_Widget(ed->BrowserAll);
    click_at(*browser, QPoint(40, 40));
    TStringList selected;
    Editor_Browser_Selected_Files(ed->BrowserAll, selected);
    ASSERT_EQ(selected.Count(), 1);
    click_at(*ed->Btn_Xfer, QPoint(5, 5));
    EXPECT_EQ(filled(), 4);
    EXPECT_EQ(messages, std::vector<String>{full});
    std::vector<String> placed;
    for (int p = 0; p < 2; ++p)
        for (int k = 0; k < 2; ++k) {
            String name;
            ed->OV->FileDB()->Get_Name(Doc_Current->Pages[p].Objs[k].PiPs[0].ImgID, name);
            placed.push_back(QFileInfo(QString::fromStdString(name)).fileName().toStdString());
        }
    EXPECT_EQ(placed, (std::vector<String>{"a.jpg", "b.jpg", "c.jpg", names(selected)[0]}));

    // A complete design refuses with its message and changes nothing.
    messages.clear();
    click_at(*ed->Btn_Xfer, QPoint(5, 5));
    EXPECT_EQ(messages, std::vector<String>{refused});
    EXPECT_EQ(filled(), 4);

    // An empty folder does nothing but the completeness test.
    book(1);
    messages.clear();
    open_in_tree(photos({}, "empty"));
    ASSERT_EQ(Editor_Browser_Count(ed->BrowserAll), 0);
    click_at(*ed->Btn_Xfer, QPoint(5, 5));
    EXPECT_EQ(filled(), 0);
    EXPECT_TRUE(messages.empty());
}

TEST_F(PhotoColumn, AutoFillPassesOverABrokenPhotoOfTheFolder)
{
    const String folder = photos({{"a.jpg", nullptr}, {"b.jpg", nullptr}});
    // a.jpg cut after its first 300 bytes: a JPEG by its header, no picture behind it.
    QFile cut(QString::fromStdString(folder + "/a.jpg"));
    ASSERT_TRUE(cut.open(QIODevice::ReadWrite));
    ASSERT_TRUE(cut.resize(300));
    cut.close();
    open_in_tree(folder);
    ASSERT_EQ(Editor_Browser_Count(ed->BrowserAll), 2);
    book(1);
    click_at(*ed->Btn_Xfer, QPoint(5, 5));
    String name;
    const TPxPage& p = Doc_Current->Pages[0];
    int good = 0;
    for (int k = 0; k < 2; ++k)
        if (ed->OV->FileDB()->Get_Name(p.Objs[k].PiPs[0].ImgID, name))
            good += QFileInfo(QString::fromStdString(name)).fileName() == "b.jpg";
    EXPECT_EQ(good, 1) << "the whole photo went in";
    EXPECT_TRUE(ed->Btn_Xfer->Enabled());
}

// Pixels of the browser that show the green mark of a photo in use.
int marked_pixels(QWidget& browser)
{
    const QImage img = shot(browser);
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            n += qGreen(c) > qRed(c) + 60 && qGreen(c) > qBlue(c) + 60;
        }
    return n;
}

TEST_F(PhotoColumn, BrowserMarksThePhotosTheDesignHolds)
{
    open_in_tree(photos({{"a.jpg", nullptr}, {"b.jpg", nullptr}}));
    QWidget& browser = *Editor_Browser_Widget(ed->BrowserAll);
    book(1);
    EXPECT_EQ(marked_pixels(browser), 0);

    // One frame: one photo goes in, and the canvas's image list marks that one only.
    Doc_Current->Pages[0].ObjCount = 1;
    click_at(*ed->Btn_Xfer, QPoint(5, 5));
    ASSERT_EQ(filled(), 1);
    const int one = marked_pixels(browser);
    EXPECT_GT(one, 20);

    // The other one placed into the second frame: twice the marks.
    Doc_Current->Pages[0].ObjCount = 2;
    TStringList all = listed();
    ASSERT_EQ(all.Count(), 2);
    ASSERT_TRUE(ed->OV->Image_File_Insert_Obj(Doc_Current->Pages[0], 1, 0, false, all.Strings[1], 0));
    ASSERT_EQ(filled(), 2);
    EXPECT_EQ(marked_pixels(browser), 2 * one);
}

TEST_F(PhotoColumn, DraggingASelectedPhotoDescribesAPhotoDrag)
{
    const String folder = photos({{"a.jpg", nullptr}, {"b.jpg", nullptr}});
    open_in_tree(folder);
    QWidget& browser = *Editor_Browser_Widget(ed->BrowserAll);
    ed->Drag_Info.Kind = "Doc"; // an earlier drag's kind
    press_at(browser, QPoint(40, 40));
    drag_to(browser, QPoint(40, 70));
    release_at(browser, QPoint(40, 70));
    EXPECT_EQ(ed->Drag_Info.Kind, "Img");
    EXPECT_EQ(ed->Drag_Info.Value, 100);
    ASSERT_EQ(ed->Drag_Info.Items.size(), 1u);
    EXPECT_EQ(QFileInfo(QString::fromStdString(ed->Drag_Info.Items[0])).fileName(), "a.jpg");
}

TEST_F(PhotoColumn, ChoosingAnotherPageInTheStripResetsTheTextMemoAndTheCurrentOneDoesNothing)
{
    book(2);
    ed->Memo_Prop_Txt_Text->setPlainText("typed");
    ed->PreviewsSelect(0);
    EXPECT_EQ(ed->Memo_Prop_Txt_Text->toPlainText(), "typed");
    ed->PreviewsSelect(1);
    EXPECT_EQ(ed->OV->Page_Current(), 1);
    EXPECT_EQ(ed->Memo_Prop_Txt_Text->toPlainText(), QStringLiteral("글자를 입력하세요"));
    EXPECT_TRUE(ed->Btn_Page_Add->isEnabled()) << "busy mode ended";
}

TEST_F(PhotoColumn, EveryRepaintShowsTheSelectedWindowsAngle)
{
    book(1);
    TPxObj& o = Doc_Current->Pages[0].Objs[0];
    o.PiPs[0].ImgQuad = canvastest::quad(1, 1, 2, 2);
    o.PiPs[0].FrameQuad = o.PiPs[0].ImgQuad;
    ed->OV->InxObj = 0;
    ed->OV->InxPiP = 0;
    ed->OV->Cell_Rotate(0, 0, 1);
    ed->OV->Redraw(1);
    EXPECT_EQ(ed->Ed_Img_Angle->text(), "90");
    ed->OV->Select_None();
    ed->OV->Redraw(1);
    EXPECT_EQ(ed->Ed_Img_Angle->text(), "0") << "nothing selected";
}

TEST_F(PhotoColumn, HoverShowsThePhotoInThePopUpAndLeavingHidesIt)
{
    const String folder = photos({{"a.jpg", nullptr}});
    ASSERT_NE(Form_cDlg_Preview, nullptr);
    ed->BrowserAllHintPreview(TPoint{300, 300}, folder + "/a.jpg", true);
    EXPECT_TRUE(Form_cDlg_Preview->isVisible()) << "the shared pop-up shows it";
    EXPECT_EQ(Form_cDlg_Preview->Thumb().Width(), 300) << "the photo's picture, fitted to 300 pixels";
    ed->BrowserAllHintPreview(TPoint{0, 0}, String(), false);
    EXPECT_FALSE(Form_cDlg_Preview->isVisible());
}

class LayerFill : public PhotoColumn
{
protected:
    // One page of 6 x 4 inches: a red box "r" at the left, a locked box "l" and a hidden box "h".
    void page()
    {
        editortest::blank_pages(1, ppaPageSingle);
        TPxPage& p = Doc_Current->Pages[0];
        const char* n[3] = {"r", "l", "h"};
        for (int i = 0; i < 3; ++i) {
            TPxObj& o = canvastest::add(p, paPoly1);
            box(o.Pts, 0.2f + 2 * i, 1, 1.8f + 2 * i, 3);
            o.Color = 0x000000FF; // opaque red
            o.Name.Set(n[i]);
        }
        p.Objs[1].Lock = plLockMRZ;
        p.Objs[2].Visible = 0;
        ed->OV->Page_Show(0, false, 1);
        ed->Layer_Panel_Show(1);
        repaint();
    }
    void repaint()
    {
        ed->OV->Redraw(1);
        QApplication::processEvents();
    }
    // The rows' names, top row first.
    std::vector<String> rows() const
    {
        std::vector<String> out;
        for (int i = 1; i <= ed->ObjLayer->Row_Count(); ++i)
            out.push_back(ed->ObjLayer->Row(i)->Name);
        return out;
    }
};

TEST_F(LayerFill, RowsShowThePageObjectsTopmostFirstWithThumbnailsAndStates)
{
    page();
    TObjLayerList& l = *ed->ObjLayer;
    ASSERT_EQ(rows(), (std::vector<String>{"h", "l", "r"}));
    const TLayerRow& r = *l.Row(3);
    EXPECT_EQ(r.LayerID, 0);
    EXPECT_EQ(r.Kind, "Polygon") << "the kind table's long name";
    EXPECT_EQ(l.Row(2)->Lock, 1);
    EXPECT_EQ(l.Row(2)->Visible, 1);
    EXPECT_EQ(l.Row(1)->Lock, 0);
    EXPECT_EQ(l.Row(1)->Visible, 0);

    // The icon: 50 x 50 on the list's base colour, the page (50 x 33) in light grey across its middle
    // and the red box alone at the left of it.
    const QImage icon = r.Icon->Image();
    ASSERT_EQ(icon.size(), QSize(50, 50));
    EXPECT_EQ(icon.pixel(25, 2) & 0xFFFFFF, 0x707070u);
    EXPECT_EQ(icon.pixel(25, 25) & 0xFFFFFF, 0xC0C0C0u) << "the other boxes are not drawn";
    const QRgb red = icon.pixel(6, 25);
    EXPECT_GT(qRed(red), 200);
    EXPECT_LT(qGreen(red), 60);
    // The hidden box still shows in its own row.
    EXPECT_GT(qRed(l.Row(1)->Icon->Image().pixel(44, 25)), 200);
}

// Each row's first line is its object's kind as the kind table names it.
TEST_F(LayerFill, RowsNameTheirKindsAsTheKindTable)
{
    page();
    const struct
    {
        TPxAttr kind;
        const char* name;
    } kinds[] = {{paPoly1, "Polygon"}, {paPoly9, "Polygon"},   {paText, "Text"},    {paImgS, "Image"},
                 {paImgM, "Frame"},    {paIDPhoto, "IDPhoto"}, {paImgC, "ClipArt"}, {paPage, "Page"}};
    TPxPage& p = Doc_Current->Pages[0];
    for (size_t k = 0; k < std::size(kinds); k += 3) {
        for (int i = 0; i < 3; ++i)
            p.Objs[i].Attr = kinds[std::min(k + size_t(i), std::size(kinds) - 1)].kind;
        repaint();
        ASSERT_EQ(ed->ObjLayer->Row_Count(), 3);
        for (int i = 0; i < 3; ++i) {
            const TLayerRow& row = *ed->ObjLayer->Row(3 - i); // the bottom object is the last row
            EXPECT_EQ(row.Kind, kinds[std::min(k + size_t(i), std::size(kinds) - 1)].name) << k + i;
        }
    }
}

TEST_F(LayerFill, RowsFollowAddDeleteAndSwapOnTheCanvas)
{
    page();
    ed->OV->Obj_Paste(0);
    repaint();
    EXPECT_EQ(rows(), (std::vector<String>{"r", "h", "l", "r"}));
    EXPECT_EQ(ed->ObjLayer->Selected_Row(), 1) << "the pasted copy is the selected object";

    ed->OV->Obj_Delete(1);
    repaint();
    EXPECT_EQ(rows(), (std::vector<String>{"r", "h", "r"}));

    ed->OV->Obj_Swap(0, 1);
    repaint();
    EXPECT_EQ(rows(), (std::vector<String>{"r", "r", "h"}));
    EXPECT_EQ(ed->ObjLayer->Selected_Row(), 2) << "the swap's target stays selected";

    // A collapsed list is left as it is.
    ed->Layer_Panel_Show(0);
    ed->OV->Obj_Delete(0);
    repaint();
    EXPECT_EQ(ed->ObjLayer->Row_Count(), 3);
}

TEST_F(LayerFill, DraggingARowOntoAnotherExchangesTheObjectsAndTheListIsRefilled)
{
    page();
    TObjLayerList& l = *ed->ObjLayer;
    // Row 1 (object 2, "h") onto row 3 (object 0, "r").
    press_at(l, QPoint(30, 30));
    drag_to(l, QPoint(30, 45));
    TDragDropImgSrc* src = l.DragDrop()->Source();
    ASSERT_NE(src, nullptr);
    std::unique_ptr<QMimeData> data(Drag_Mime_Data(src));
    QDragEnterEvent enter(QPoint(30, 130), Qt::CopyAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(&l, &enter);
    QDropEvent drop(QPointF(30, 130), Qt::CopyAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(&l, &drop);
    release_at(l, QPoint(30, 130));
    const TPxPage& p = Doc_Current->Pages[0];
    EXPECT_EQ(p.Objs[0].Name.Get(), "h");
    EXPECT_EQ(p.Objs[2].Name.Get(), "r");
    repaint();
    EXPECT_EQ(rows(), (std::vector<String>{"r", "l", "h"}));
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(l.Row(i)->LayerID, 3 - i) << "each row names its object's slot";

    // Delete on the list removes the selected object and the design is changed; the canvas's own repaint
    // refills the list, so the rows name the slots the objects moved to.
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(&l, &del);
    EXPECT_EQ(p.ObjCount, 2);
    EXPECT_TRUE(ed->OV->DocModified);
    QApplication::processEvents(); // the canvas repaints by itself
    ASSERT_EQ(l.Row_Count(), 2);
    EXPECT_EQ(l.Row(1)->LayerID, 1);
    EXPECT_EQ(l.Row(2)->LayerID, 0);
}

// Answers the page-size question with the two fields once it is up.
void answer_size(const char* w, const char* h, bool yes, QString* shown = nullptr)
{
    editortest::answer_modal<TForm_Dlg_Page_Size>(
        [=](TForm_Dlg_Page_Size* d) {
            if (shown)
                *shown = d->Ed_Width->text() + "x" + d->Ed_Height->text();
            d->Ed_Width->setText(w);
            d->Ed_Height->setText(h);
            QTest::mouseClick(yes ? d->Btn_Yes : d->Btn_No, Qt::LeftButton);
        },
        "the page-size question never came");
}

TEST_F(PhotoColumn, PageSizeButtonAppliesPositiveSizesOnly)
{
    // 10 x 20 inches at 100 dpi: 1000 x 2000 pixels, one box across the left half.
    Doc_Init(*Doc_Current);
    Doc_Current->Info.PageCount = 1;
    TPxPage& p = Doc_Current->Pages[0];
    Page_Init(p, true);
    p.Attr = ppaPageSingle;
    p.Size = TPxPageSize{unInch, {}, 10, 20, 100};
    box(canvastest::add(p, paPoly1).Pts, 0, 0, 5, 20);
    ed->OV->Page_Show(0, false, 1);
    ed->OV->DocModified = false;

    const struct
    {
        const char *W, *H;
        bool Yes;
        float Width, Height, BoxRight;
    } cases[] = {
        {"0", "0", true, 10, 20, 5},        // zero sides keep the page
        {"500", "2000", false, 10, 20, 5},  // No keeps it
        {"abc", "1000", true, 10, 10, 5},   // a width that is no number keeps 1000 pixels
        {"500", "1000", true, 5, 10, 2.5f}, // halves the width and the box with it
    };
    for (const auto& c : cases) {
        QString shown;
        answer_size(c.W, c.H, c.Yes, &shown);
        click_at(*ed->Btn_Page_Size, QPoint(5, 5));
        EXPECT_FLOAT_EQ(p.Size.Width, c.Width) << c.W << "x" << c.H;
        EXPECT_FLOAT_EQ(p.Size.Height, c.Height) << c.W << "x" << c.H;
        EXPECT_NEAR(p.Objs[0].Pts.Pt[1].X, c.BoxRight, 1e-3) << c.W << "x" << c.H;
        EXPECT_EQ(ed->OV->DocModified, c.Width != 10 || c.Height != 20) << c.W << "x" << c.H;
        EXPECT_FALSE(shown.isEmpty());
    }
}

TEST_F(PhotoColumn, SplittersKeepTheColumnAndTheTreeInTheirRange)
{
    QWidget& bar = *ed->Split_Body_Vert;
    const int w0 = ed->NB_Property->width();
    ASSERT_EQ(w0, 221);
    // Widths from 220 to 380 are taken; a drag beyond either end leaves the column as it was.
    const struct
    {
        int Dx, Width;
    } cases[] = {{100, 321}, {59, 380}, {1, 380}, {-160, 220}, {-1, 220}};
    for (const auto& c : cases) {
        press_at(bar, QPoint(2, 100));
        drag_to(bar, QPoint(2 + c.Dx, 100));
        release_at(bar, QPoint(2 + c.Dx, 100));
        EXPECT_EQ(ed->NB_Property->width(), c.Width) << c.Dx;
    }

    QWidget& split = *ed->Split_Menu_Horz;
    const int h0 = ed->NB_UserPhoto->height();
    press_at(split, QPoint(50, 2));
    drag_to(split, QPoint(50, 2 - (h0 - 100)));
    EXPECT_EQ(ed->NB_UserPhoto->height(), 100);
    drag_to(split, QPoint(50, 2 - (h0 - 99)));
    EXPECT_EQ(ed->NB_UserPhoto->height(), 100) << "below 100 is refused";
    release_at(split, QPoint(50, 2));
    EXPECT_EQ(ed->NB_UserPhoto->geometry().bottom() + 1, split.geometry().top()) << "the bar follows";
}

} // namespace
