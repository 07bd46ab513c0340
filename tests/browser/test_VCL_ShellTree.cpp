// The folder tree and the file list over temporary folders, with the real widgets under offscreen.
#include "Env_Keeper.h"
#include "MessageBox.h"
#include "Name_Cases.h"
#include "Refusing_Folder.h"
#include "VCL_ShellTree.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

// Missing parent folders are made too: mk(t, "src/sub") creates src and sub and returns the path
// of sub. The path has no trailing slash, so it can be compared directly with node ids and
// selected paths.
String mk(const QTemporaryDir& t, const String& rel)
{
    String p = t.path().toStdString() + "/" + rel;
    QDir().mkpath(QString::fromStdString(p));
    return p;
}

// Only the length and the name matter to the tests, so the content is that many letters x. The
// stream is a temporary that closes at the end of the statement, so the size is on disk when this
// returns.
void write(const String& path, size_t bytes)
{
    std::ofstream(path, std::ios::binary) << String(bytes, 'x');
}

// Takes the direct children in the order the tree holds them. Nothing is expanded here, so a node
// that was not read yet gives an empty list.
QStringList child_texts(QTreeWidgetItem* n)
{
    QStringList out;
    for (int i = 0; i < n->childCount(); ++i)
        out << n->child(i)->text(0);
    return out;
}

// Goes through Row_Text, so it checks the label a row shows, while row_names below reads the names
// of the items.
bool row_texts_contain(const TCustomShellList& l, const QString& text)
{
    for (int r = 0; r < l.Row_Count(); ++r)
        if (l.Row_Text(r, 0) == text)
            return true;
    return false;
}

// Follows the list's current sort order, which is what the sorting and watcher tests compare. The
// names are taken as UTF-8.
QStringList row_names(const TCustomShellList& l)
{
    QStringList out;
    for (const TShellItem& s : l.Items())
        out << QString::fromStdString(s.Name);
    return out;
}

} // namespace

// Ids are either real paths or the two virtual places above them: the Desktop holds Computer, and
// Computer holds "/".
TEST(ShellNamespace, IdListsMeanPaths)
{
    // The pairs at the edges matter most: "/home/user" begins with the text "/home/u" but is a
    // different folder, and a folder counts as under itself. Desktop under Computer is false, so
    // the relation runs one way.
    struct Case
    {
        TItemIDList a, parent;
        bool under;
    } cases[] = {
        {"/home/u/Pictures", "/home/u", true},
        {"/home/user", "/home/u", false},
        {"/home/u", "/home/u", true},
        {"/etc", "/", true},
        {"/etc", Pidl_Computer, true},
        {Pidl_Computer, Pidl_Desktop, true},
        {Pidl_Desktop, Pidl_Computer, false},
        {"/etc", Pidl_Desktop, true},
        {"", "/", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Pidl_Is_Under(c.a, c.parent), c.under) << c.a << " under " << c.parent;
    EXPECT_TRUE(Pidl_Is_Desktop(Pidl_Desktop));
    EXPECT_FALSE(Pidl_Is_Desktop("/"));
    // The split runs from the outermost place down to the folder itself, both ends included, so
    // two path parts give five ids.
    EXPECT_EQ(Pidl_Split("/a/b"), (std::vector<TItemIDList>{Pidl_Desktop, Pidl_Computer, "/", "/a", "/a/b"}));
    EXPECT_EQ(Shell_Special_Pidl(rsDrives), Pidl_Computer);
    EXPECT_EQ(Shell_Special_Pidl(rsNetWork), "");
    EXPECT_EQ(Shell_Parsing_Name(Pidl_Computer), "내 컴퓨터");
    // Computer is recognised by its Korean name and by its English one; Shell_Parsing_Name above
    // gives the Korean one.
    EXPECT_EQ(Shell_Parse("내 컴퓨터"), Pidl_Computer);
    EXPECT_EQ(Shell_Parse("Computer"), Pidl_Computer);
}

TEST(ShellTree, RootTextIgnoresCaseAndAFailedRootKeepsThePreviousOne)
{
    TShellTree tree;
    ASSERT_TRUE(tree.Setroot("rsDrives"));
    ASSERT_EQ(tree.topLevelItemCount(), 1);
    // The node is kept so that the second Setroot can be checked by address: a rebuilt tree would
    // have a new top node.
    QTreeWidgetItem* root = tree.topLevelItem(0);
    EXPECT_TRUE(tree.Setroot("RSDRIVES"));
    EXPECT_EQ(tree.topLevelItem(0), root) << "the same root in capitals must not rebuild";
    // Computer is no folder on disk, so the selected path is its parsing name.
    EXPECT_EQ(tree.Get_Selected_Path(), "내 컴퓨터");
    // Computer lists the home folder and the root volume, named in the program's language.
    QStringList kids = child_texts(root);
    EXPECT_TRUE(kids.contains(QStringLiteral("홈"))) << kids.join(',').toStdString();
    EXPECT_TRUE(kids.contains(QStringLiteral("파일 시스템"))) << kids.join(',').toStdString();
    EXPECT_EQ(root->text(0), QStringLiteral("내 컴퓨터"));

    // A root that cannot be opened returns false and leaves its reason in Last_Error. The root
    // stays as first written, "rsDrives", not the capitals of the second call.
    EXPECT_FALSE(tree.Setroot("/no/such/folder"));
    EXPECT_FALSE(tree.Last_Error().empty());
    EXPECT_EQ(tree.root(), "rsDrives");
}

// The root is read at once and expanded, while each level below is read when its node is opened. A
// later change of the sort style reorders the nodes that are already there.
TEST(ShellTree, FillsLazilyHidingDotZipAndSorting)
{
    QTemporaryDir t;
    mk(t, "beta/inner");
    mk(t, "Alpha");
    mk(t, ".hidden");
    // This is a folder with a .zip name, not an archive, and it is still left out of the tree, as
    // are the dot folder and the plain file.
    mk(t, "photos.zip");
    write(t.path().toStdString() + "/file.jpg", 3);
    TShellTree tree;
    ASSERT_TRUE(tree.Setroot(t.path().toStdString()));
    QTreeWidgetItem* root = tree.topLevelItem(0);
    ASSERT_TRUE(root->isExpanded());
    EXPECT_EQ(child_texts(root), (QStringList{"Alpha", "beta"}));
    QTreeWidgetItem* beta = root->child(1);
    EXPECT_EQ(beta->childCount(), 0) << "a collapsed node is not read yet";
    // The expand button is shown before any child node exists, because beta has a sub-folder on
    // disk. Without it the user could not open the node and so could not have it read.
    EXPECT_EQ(beta->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    EXPECT_EQ(root->child(0)->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicatorWhenChildless);
    // Opening the node reads it before the call returns, so no wait is needed before the children
    // are compared.
    beta->setExpanded(true);
    EXPECT_EQ(child_texts(beta), QStringList{"inner"});

    // Date order, oldest first.
    std::filesystem::last_write_time(t.path().toStdString() + "/beta",
                                     std::filesystem::last_write_time(t.path().toStdString() + "/Alpha") -
                                         std::chrono::hours(24 * 365));
    // beta was set 365 days older than Alpha, so it comes first by date although it comes second
    // by name.
    tree.Set_opSortStyle(ShellTree::ssDate);
    EXPECT_EQ(child_texts(root).front(), "beta");
}

TEST(ShellTree, HistoryReportsEachFolderOnceAfterTheDelay)
{
    QTemporaryDir t;
    mk(t, "a");
    mk(t, "b");
    TShellTree tree;
    ASSERT_TRUE(tree.Setroot(t.path().toStdString()));
    int reports = 0;
    // Set before History_Begin, so the report of the starting folder is counted as the first one.
    tree.OnHistory = [&] { ++reports; };
    tree.History_Begin();
    EXPECT_EQ(reports, 1);
    QTreeWidgetItem* a = tree.topLevelItem(0)->child(0);
    // Setting the current item is what a click or an arrow key does, and this way goes through the
    // delay. Select_Path further down reports before it returns.
    tree.setCurrentItem(a);
    EXPECT_EQ(reports, 1) << "a selection is reported 500 ms later";
    EXPECT_TRUE(QTest::qWaitFor([&] { return reports == 2; }, 2000));
    EXPECT_EQ(tree.Get_Selected_Path(), t.path().toStdString() + "/a");
    tree.Select_Path(t.path().toStdString() + "/a");
    EXPECT_EQ(reports, 2) << "the same folder again adds no history";
    tree.Select_Path(t.path().toStdString() + "/b");
    // No event loop runs between the call and this check, so the report for b must have come from
    // within Select_Path.
    EXPECT_EQ(reports, 3);
    // The three entries are the root, a and b; choosing a for the second time added none.
    ASSERT_EQ(tree.History().size(), 3u);
    EXPECT_EQ(tree.History().back().IDList, t.path().toStdString() + "/b");
}

TEST(ShellTree, FollowsFoldersRemovedAndAddedOnDisk)
{
    QTemporaryDir t;
    String gone = mk(t, "gone");
    mk(t, "stays");
    TShellTree tree;
    ASSERT_TRUE(tree.Setroot(t.path().toStdString()));
    QTreeWidgetItem* root = tree.topLevelItem(0);
    ASSERT_EQ(root->childCount(), 2);
    // The folder that is about to go is selected first, so that its removal also has to move the
    // selection.
    tree.Select_Path(gone);
    ASSERT_TRUE(QDir(QString::fromStdString(gone)).removeRecursively());
    mk(t, "new");
    // Both changes are made before the event loop runs again, so the wait is for the final state,
    // with "new" sorted before "stays".
    EXPECT_TRUE(QTest::qWaitFor([&] { return child_texts(root) == (QStringList{"new", "stays"}); }, 2000));
    EXPECT_EQ(tree.currentItem(), root) << "the removed folder's selection goes to its parent";
}

TEST(ShellTree, EveryPlaceAFolderStandsFollowsFoldersMadeAndRemovedOnDisk)
{
    // The photo column's tree: "Computer" lists Home and the Pictures folder (and the root volume), so the
    // Pictures folder stands both under Home and on its own.
    const QString pics = QDir::homePath() + "/Pictures";
    // Made before the root is set, so that the first reading of Computer and of Home already finds
    // the folder.
    ASSERT_TRUE(QDir().mkpath(pics + "/album"));
    TShellTree tree;
    tree.ReadOnly = true;
    tree.FullMenu = false;
    tree.Set_Image_Mode(1);
    ASSERT_TRUE(tree.Setroot("rsDrives"));
    QTreeWidgetItem* computer = tree.topLevelItem(0);
    // Searches one parent's children by id. Labels are translated, and the same path stands at two
    // places here, so neither a text nor a search of the whole tree would tell which node is
    // meant. A null parent gives null.
    auto child_of = [](QTreeWidgetItem* n, const QString& id) -> QTreeWidgetItem* {
        for (int i = 0; n && i < n->childCount(); ++i)
            if (TCustomShellTree::Node_IDList(n->child(i)) == id.toStdString())
                return n->child(i);
        return nullptr;
    };
    QTreeWidgetItem* home = child_of(computer, QDir::homePath());
    ASSERT_NE(home, nullptr);
    // Home's children become nodes when it is opened, so this has to come before the search for
    // Pictures under it.
    home->setExpanded(true);
    QTreeWidgetItem* under_home = child_of(home, pics);
    QTreeWidgetItem* own = child_of(computer, pics);
    ASSERT_NE(under_home, nullptr);
    ASSERT_NE(own, nullptr);
    under_home->setExpanded(true);
    own->setExpanded(true);
    QTreeWidgetItem* album = child_of(under_home, pics + "/album"); // shown, never opened
    ASSERT_NE(album, nullptr);
    // The album must start without a forced expand button, or the wait below would succeed before
    // anything was noticed.
    ASSERT_NE(album->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);

    // A sub-folder in a folder that is shown but was never opened gives it its expand button.
    ASSERT_TRUE(QDir().mkdir(pics + "/album/day 1"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return album->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator; }, 3000));
    ASSERT_TRUE(QDir().mkdir(pics + "/trip"));
    // Both nodes stand for the same folder on disk, so one change has to reach each of them.
    // Checking a single place would miss a tree that updates just the first node it finds.
    for (QTreeWidgetItem* parent : {under_home, own})
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return child_texts(parent) == QStringList{"album", "trip"};
            },
            3000))
            << child_texts(parent).join(',').toStdString();

    // Removal is followed at both places as well, and the album that was there before stays.
    ASSERT_TRUE(QDir(pics + "/trip").removeRecursively());
    for (QTreeWidgetItem* parent : {under_home, own})
        EXPECT_TRUE(QTest::qWaitFor([&] { return child_texts(parent) == QStringList{"album"}; }, 3000))
            << child_texts(parent).join(',').toStdString();
    QDir(pics).removeRecursively();
}

// Folders of every name of the table are listed under their bytes, labelled readably (code page 949 as
// Korean), opened, selected and handed on by their paths.
TEST(ShellTree, FoldersOfEveryNameAreListedByTheirBytes)
{
    QTemporaryDir t;
    // Declared after the temporary folder and so destroyed before it, while the folder still
    // stands.
    Name_Cases_Cleanup cleanup{t.path().toStdString()};
    const String base = t.path().toStdString();
    // The pointer leads into the table that Name_Cases() gives and is read after the loop that
    // fills wants, so that table has to outlive the loop.
    struct Want
    {
        const Name_Case* c;
        String folder;
    };
    std::vector<Want> wants;
    for (const Name_Case& c : Name_Cases()) {
        const String folder = Name_Case_Path(base, c);
        // std::filesystem hands the bytes of the name to the system as they are. A way through
        // QString would encode them again and could change a name that is not valid UTF-8.
        std::filesystem::create_directories(folder + "/inner");
        wants.push_back({&c, folder});
    }
    TShellTree tree;
    ASSERT_TRUE(tree.Setroot(base));
    QTreeWidgetItem* root = tree.topLevelItem(0);
    for (const Want& w : wants) {
        SCOPED_TRACE(w.c->Label);
        tree.Select_Path(w.folder);
        QTreeWidgetItem* node = tree.currentItem();
        // Guards against a selection that simply stayed on the root, for which the checks below
        // would be about the wrong node.
        ASSERT_NE(node, root);
        EXPECT_EQ(TCustomShellTree::Node_IDList(node), w.folder);
        EXPECT_EQ(tree.Get_Selected_Path(), w.folder);
        node->setExpanded(true);
        ASSERT_EQ(node->childCount(), 1);
        // The child's path is built on the parent's bytes, so a name that was decoded for its
        // label must not find its way into the id.
        EXPECT_EQ(TCustomShellTree::Node_IDList(node->child(0)), w.folder + "/inner");
        EXPECT_FALSE(node->text(0).isEmpty());
    }
    // These are the readable labels, checked apart from the ids: a name may be shown decoded while
    // its id keeps the bytes on disk.
    EXPECT_TRUE(child_texts(root).contains(QString::fromUtf8("사진 여름")));
    EXPECT_TRUE(child_texts(root).contains(QString::fromUtf8("Café été")));
}

// A folder renamed on disk keeps its node: the same node takes the new name and path, its opened
// sub-folders and the selection inside it stay, and OnRenamed reports it. Moved elsewhere under the same
// name, the node goes and one comes under the new parent.
TEST(ShellTree, FolderRenamedOnDiskIsRenamedInPlace)
{
    QTemporaryDir t;
    const String base = t.path().toStdString();
    mk(t, "trip/day 1");
    mk(t, "zoo");
    mk(t, "other");
    TShellTree tree;
    ASSERT_TRUE(tree.Setroot(base));
    QTreeWidgetItem* root = tree.topLevelItem(0);
    std::vector<QTreeWidgetItem*> renamed;
    tree.OnRenamed = [&](QTreeWidgetItem* n) { renamed.push_back(n); };
    // Selecting two levels down opens trip on the way, which gives the test an expanded node with
    // a selection inside it.
    tree.Select_Path(base + "/trip/day 1");
    QTreeWidgetItem* day = tree.currentItem();
    QTreeWidgetItem* trip = day->parent();
    ASSERT_EQ(TCustomShellTree::Node_IDList(trip), base + "/trip");
    ASSERT_TRUE(trip->isExpanded());
    int histories = 0;
    // Begun before OnHistory is set, so the report of the starting folder is not counted and the
    // count should stay at 0 through all the renames.
    tree.History_Begin();
    tree.OnHistory = [&] { ++histories; };

    // Every name of the table, then names shown like the one before them that are other names: the Korean
    // name in UTF-8 after its code-page spelling, and two names of bytes no decoder takes.
    std::vector<std::pair<std::string, String>> names;
    for (const Name_Case& c : Name_Cases())
        if (!c.Deep)
            names.emplace_back(c.Label, c.Name);
    names.emplace_back("code page 949 in UTF-8", "\xEC\x82\xAC\xEC\xA7\x84 \xEC\x97\xAC\xEB\xA6\x84");
    names.emplace_back("undecodable", "x \xFF");
    names.emplace_back("undecodable, shown alike", "x \xFE");
    for (const auto& [label, name] : names) {
        SCOPED_TRACE(label);
        renamed.clear();
        // Read from the node each time, so the rounds form a chain: the folder is renamed from the
        // name the previous round gave it, beginning with "trip".
        const String before = TCustomShellTree::Node_IDList(trip);
        const String after = base + "/" + name;
        // The C function takes raw bytes, which the names that are not valid UTF-8 need.
        ASSERT_EQ(::rename(before.c_str(), after.c_str()), 0);
        // The node is found by its new path and compared by address only: a tree that drops it and adds
        // another must fail here, not read freed memory.
        auto node_of = [&](const String& id) {
            // The id is compared again after the search, so that a node other than the one asked
            // for does not count as found.
            QTreeWidgetItem* n = tree.Node_Find(id, false);
            return n && TCustomShellTree::Node_IDList(n) == id ? n : nullptr;
        };
        ASSERT_TRUE(QTest::qWaitFor([&] { return node_of(after) != nullptr; }, 3000));
        ASSERT_EQ(node_of(after), trip) << "the node is renamed, not replaced";
        // One rename on disk gives one report, for the renamed node and not for the sub-folder
        // whose path changed with it.
        EXPECT_EQ(renamed, std::vector<QTreeWidgetItem*>{trip});
        EXPECT_EQ(tree.currentItem(), day) << "the selection stays";
        EXPECT_EQ(day->parent(), trip);
        // Nodes below the renamed one must take the new prefix too; an old path here would make
        // the selected folder point to a place that no longer exists.
        EXPECT_EQ(TCustomShellTree::Node_IDList(day), after + "/day 1");
        EXPECT_TRUE(trip->isExpanded());
        EXPECT_EQ(trip->text(0).toStdString(), Shell_Display_Name(after));
        QTest::qWait(700); // longer than the change delay: no report of a changed selection comes
        EXPECT_EQ(histories, 0);
        // The three are the renamed folder, zoo and other. A fourth would mean that the new name
        // was also added as a new folder.
        EXPECT_EQ(root->childCount(), 3);
    }
    // Sorted among its siblings by the new name.
    const String last = TCustomShellTree::Node_IDList(trip);
    // "aaa" sorts before "other" and "zoo", so the same node has to move to the first place
    // without losing its selection or closing.
    ASSERT_EQ(::rename(last.c_str(), (base + "/aaa").c_str()), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return child_texts(root).front() == "aaa"; }, 3000));
    ASSERT_EQ(root->child(0), trip);
    EXPECT_EQ(tree.currentItem(), day);
    EXPECT_TRUE(trip->isExpanded());

    // The same name in another folder is a move, not a rename.
    tree.Select_Path(base + "/other");
    QTreeWidgetItem* other = tree.currentItem();
    // The target is opened first, so that the folder moved into it appears as a child node that
    // can be counted.
    other->setExpanded(true);
    renamed.clear();
    ASSERT_EQ(::rename((base + "/zoo").c_str(), (base + "/other/zoo").c_str()), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return other->childCount() == 1; }, 3000));
    EXPECT_EQ(TCustomShellTree::Node_IDList(other->child(0)), base + "/other/zoo");
    EXPECT_EQ(child_texts(root), (QStringList{"aaa", "other"}));
    EXPECT_TRUE(renamed.empty());
    // So is a move into another folder under a new name: the node leaves its old folder.
    ASSERT_EQ(::rename((base + "/aaa").c_str(), (base + "/other/trip 2").c_str()), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return other->childCount() == 2; }, 3000));
    // "trip 2" sorts before "zoo", so it takes index 0 and zoo moves to 1.
    EXPECT_EQ(TCustomShellTree::Node_IDList(other->child(0)), base + "/other/trip 2");
    // Waited for on its own, because the new place being filled does not show that the old place
    // has been emptied.
    EXPECT_TRUE(QTest::qWaitFor([&] { return child_texts(root) == QStringList{"other"}; }, 3000))
        << child_texts(root).join(",").toStdString();
    EXPECT_TRUE(renamed.empty());
}

TEST(ShellTree, RemovedRootFallsBackToTheDesktop)
{
    // Held by pointer so that the test can delete the folder, with the tree's root in it, while
    // the tree is still alive.
    auto t = std::make_unique<QTemporaryDir>();
    String rootdir = mk(*t, "r");
    TShellTree tree;
    ASSERT_TRUE(tree.Setroot(rootdir));
    t.reset();
    // With the root gone there is no parent node to fall back to, so the tree changes its root to
    // the Desktop.
    EXPECT_TRUE(QTest::qWaitFor([&] { return tree.root() == TRoot("rsDesktop"); }, 2000));
    EXPECT_EQ(TCustomShellTree::Node_IDList(tree.topLevelItem(0)), Pidl_Desktop);
}

TEST(ShellTree, NewFoldersAreNumberedAndRenamesNeverReplace)
{
    QTemporaryDir t;
    mk(t, "keep");
    TShellTree tree;
    ASSERT_TRUE(tree.Setroot(t.path().toStdString()));
    QTreeWidgetItem* root = tree.topLevelItem(0);
    // Each call takes the next number that is not in use, so two calls in a row give (1) and (2)
    // and neither fails on the other's folder.
    ASSERT_TRUE(tree.New_Folder(root));
    ASSERT_TRUE(tree.New_Folder(root));
    EXPECT_TRUE(QFileInfo::exists(t.path() + "/New Folder (1)"));
    EXPECT_TRUE(QFileInfo::exists(t.path() + "/New Folder (2)"));

    QTreeWidgetItem* keep = tree.Node_Find(t.path().toStdString() + "/keep", false);
    ASSERT_NE(keep, nullptr);
    // The name was just taken by New_Folder. The refusal has to leave both the label and the
    // folder on disk as they were.
    EXPECT_FALSE(tree.Rename(keep, "New Folder (1)"));
    EXPECT_EQ(keep->text(0), "keep");
    EXPECT_TRUE(QFileInfo::exists(t.path() + "/keep"));
    EXPECT_FALSE(tree.Rename(keep, "a/b")) << "a name with a separator is refused";
    EXPECT_TRUE(tree.Rename(keep, "kept"));
    // The id and the label are right as soon as Rename returns, without waiting for the change to
    // be noticed on disk.
    EXPECT_EQ(TCustomShellTree::Node_IDList(keep), t.path().toStdString() + "/kept");
    EXPECT_EQ(keep->text(0), "kept");

    // Passes on whatever the search gives for a path that does not exist; New_Folder has to answer
    // false.
    EXPECT_FALSE(tree.New_Folder(tree.Node_Find("/definitely/not/here", false)));
}

TEST(ShellTree, ContextMenuLeavesOutEditingCommandsWithoutTheFullMenu)
{
    QTemporaryDir t;
    mk(t, "a");
    TShellTree tree;
    ASSERT_TRUE(tree.Setroot(t.path().toStdString()));
    tree.setCurrentItem(tree.topLevelItem(0)->child(0));
    // The commands are asked for anew on each call, so the changed flags below show at once.
    auto verbs = [&] {
        QStringList v;
        for (const TShellCommand& c : tree.Menu_Commands())
            v << c.Verb;
        return v;
    };
    EXPECT_EQ(verbs(), (QStringList{"open", "cut", "copy", "paste", "delete", "rename"}));
    tree.FullMenu = false;
    tree.ReadOnly = true;
    // What stays are the two commands that change nothing on disk; cut, paste, delete and rename
    // go.
    EXPECT_EQ(verbs(), (QStringList{"open", "copy"}));
}

TEST(ShellTree, TheMenuSpeaksTheProgramsLanguageAndCtrlVPastesOrSaysWhy)
{
    std::vector<QString> said;
    // Takes the place of the real message box: the text is kept and OK is answered at once, so no
    // modal loop holds up the test.
    Msg_Box_Answer = [&](const TMsgBoxCall& c) {
        said.push_back(QString::fromStdU16String(c.Text));
        return IDOK;
    };
    // Whatever an earlier test left on the clipboard would spoil the first step, which expects
    // nothing to paste.
    QApplication::clipboard()->clear();
    QTemporaryDir t;
    const String src = mk(t, "src/sub");
    const String dst = mk(t, "dst");
    // As the photo column and the photo tools place it.
    TShellTree tree;
    tree.ReadOnly = true;
    tree.FullMenu = false;
    ASSERT_TRUE(tree.Setroot(t.path().toStdString()));
    tree.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    tree.Select_Path(t.path().toStdString() + "/src");

    QStringList captions;
    // The menu runs its own event loop, so sendEvent below does not return until it is closed.
    // This timer fires inside that loop, reads the captions and closes the menu. If no menu
    // opened, the captions stay empty and the comparison fails.
    QTimer::singleShot(0, [&] {
        if (auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* a : m->actions())
                if (!a->isSeparator())
                    captions << a->text();
            m->close();
        }
    });
    // The event goes to the viewport, so the place is given in the viewport's coordinates, with
    // the screen position beside it.
    const QPoint at = tree.visualItemRect(tree.currentItem()).center();
    QContextMenuEvent menu(QContextMenuEvent::Mouse, at, tree.viewport()->mapToGlobal(at));
    QApplication::sendEvent(tree.viewport(), &menu);
    EXPECT_EQ(captions, (QStringList{QStringLiteral("열기"), QStringLiteral("복사")}));

    struct Step
    {
        const char* What;
        String Select;
        Qt::Key Key;
        const char* Says; // nullptr: nothing to say
    };
    // The order matters: the copy in the second step fills the clipboard for the three pastes
    // after it, and the fourth step makes the dst/src that the fifth one finds in its way. Pasting
    // works here although the menu of this read-only tree does not offer it.
    const Step steps[] = {
        {"nothing copied yet", dst, Qt::Key_V, "클립보드에 붙여넣을"},
        {"copy the folder", t.path().toStdString() + "/src", Qt::Key_C, nullptr},
        {"into itself", t.path().toStdString() + "/src", Qt::Key_V, "자신이나 그 안의 폴더"},
        {"into another folder", dst, Qt::Key_V, nullptr},
        {"again where it now stands", dst, Qt::Key_V, "이미 있어"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.What);
        said.clear();
        tree.Select_Path(s.Select);
        QTest::keyClick(&tree, s.Key, Qt::ControlModifier);
        if (s.Says) {
            // Stops the test here if the count is wrong, because said[0] is read on the next line.
            ASSERT_EQ(said.size(), 1u);
            EXPECT_TRUE(said[0].contains(QString::fromUtf8(s.Says))) << said[0].toStdString();
        } else
            EXPECT_TRUE(said.empty());
    }
    // The sub-folder came along, so the whole folder was copied and not just its top.
    EXPECT_TRUE(QFileInfo(QString::fromStdString(dst + "/src/sub")).isDir());
    // src is the path of src/sub, so this line looks inside the sub-folder and the next one inside
    // src itself.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(src + "/src")));
    EXPECT_FALSE(QFileInfo::exists(t.path() + "/src/src"));
    // The callback refers to the local vector said, so it must be taken off before that goes.
    Msg_Box_Answer = nullptr;
}

// Delete in the tree and in the file list: what the trash refuses stays and a message says why, in the
// program's language; the tree's top folder is never moved; what the trash takes goes without a word.
TEST(ShellTree, DeleteThatTheTrashRefusesSaysWhy)
{
    // The bin is the test's own, outside the tree it shows.
    QTemporaryDir bin;
    EnvKeeper data_home{"XDG_DATA_HOME"};
    ::setenv("XDG_DATA_HOME", (bin.path().toStdString() + "/data").c_str(), 1);
    // The whole call is kept, not just its text, because the caption is checked as well.
    std::vector<TMsgBoxCall> said;
    Msg_Box_Answer = [&](const TMsgBoxCall& c) {
        said.push_back(c);
        return IDOK;
    };
    QTemporaryDir t;
    const String locked = mk(t, "locked");
    const String sub = mk(t, "locked/sub");
    write(locked + "/photo.jpg", 10);
    TShellTree tree;
    ASSERT_TRUE(tree.Setroot(t.path().toStdString()));
    tree.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    TCustomShellList list;
    list.Show_Folder(locked);
    // One row, the photo: the sub-folder beside it is not listed.
    ASSERT_EQ(list.Row_Count(), 1);

    // The seam and the language as they were, however the test ends.
    struct Back
    {
        // The language is read when back is made, before the loop changes it. The destructor runs
        // also when an ASSERT leaves the test early, and before said is destroyed, to which the
        // callback refers.
        uint8_t Language = Msg_Box_Language();
        ~Back()
        {
            Msg_Box_Set_Language(Language);
            Msg_Box_Answer = nullptr;
        }
    } back;
    // The value 4 goes with the Korean texts and 0 with the English ones, so each refusal is
    // checked in both languages.
    for (const uint8_t lang : {uint8_t(4), uint8_t(0)}) {
        SCOPED_TRACE(int(lang));
        Msg_Box_Set_Language(lang);
        const bool ko = lang == 4;
        const QString refused =
            QString::fromUtf8(ko ? "휴지통으로 옮기지 못했습니다" : "could not be moved to the trash");
        const QString no_right =
            QString::fromUtf8(ko ? "옮길 권한이 없습니다" : "no permission to move it out of its folder");
        // Lives for one round of the loop. After the last round the folder is no longer held,
        // which the successful deletes at the end need.
        Refusing_Folder refusing(locked);
        ASSERT_TRUE(refusing.Ready());

        said.clear();
        tree.Select_Path(sub);
        QTest::keyClick(&tree, Qt::Key_Delete);
        ASSERT_EQ(said.size(), 1u);
        const QString text = QString::fromStdU16String(said[0].Text);
        // The message has to name the folder, say that it was not moved and give the reason; a
        // general failure text would not pass.
        EXPECT_TRUE(text.contains(QString::fromStdString(sub)) && text.contains(refused) &&
                    text.contains(no_right))
            << text.toStdString();
        EXPECT_EQ(said[0].Caption, ko ? u"삭제" : u"Delete");
        // Last_Error keeps the same words as the message, so a caller that shows no box can still
        // tell why.
        EXPECT_EQ(tree.Last_Error(), text.toStdString());
        EXPECT_TRUE(QFileInfo(QString::fromStdString(sub)).isDir());

        said.clear();
        // The top folder is not inside the refusing one, so this refusal comes from the tree's own
        // rule and has its own text.
        tree.setCurrentItem(tree.topLevelItem(0));
        QTest::keyClick(&tree, Qt::Key_Delete);
        ASSERT_EQ(said.size(), 1u);
        EXPECT_TRUE(QString::fromStdU16String(said[0].Text)
                        .contains(QString::fromUtf8(ko ? "맨 위 폴더" : "the tree's top folder")))
            << QString::fromStdU16String(said[0].Text).toStdString();
        EXPECT_TRUE(QFileInfo::exists(t.path()));

        said.clear();
        // The same refusal for a file, through the list, which has its own key handling and its
        // own Last_Error.
        list.Select_Row(0, true);
        QTest::keyClick(&list, Qt::Key_Delete);
        ASSERT_EQ(said.size(), 1u);
        const QString row = QString::fromStdU16String(said[0].Text);
        EXPECT_TRUE(row.contains(QString::fromStdString(locked + "/photo.jpg")) && row.contains(no_right))
            << row.toStdString();
        EXPECT_EQ(list.Last_Error(), row.toStdString());
        EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(locked + "/photo.jpg")));
    }
    // Back to the language from before the loop; the deletes that follow run without the refusing
    // folder.
    Msg_Box_Set_Language(back.Language);

    said.clear();
    tree.Select_Path(sub);
    QTest::keyClick(&tree, Qt::Key_Delete);
    list.Select_Row(0, true);
    QTest::keyClick(&list, Qt::Key_Delete);
    // Silence alone would also fit a key that did nothing, so the two checks after this make sure
    // that the folder and the file are gone.
    EXPECT_TRUE(said.empty());
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(sub)));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(locked + "/photo.jpg")));
}

TEST(ShellTree, CopyAndPasteThroughTheClipboardMarksCutNodes)
{
    QTemporaryDir t;
    String src = mk(t, "src/sub");
    String dst = mk(t, "dst");
    TShellTree tree;
    ASSERT_TRUE(tree.Setroot(t.path().toStdString()));
    tree.Select_Path(t.path().toStdString() + "/src");
    tree.currentItem()->setExpanded(true);
    tree.Select_Path(src);
    // Cut puts the folder on the clipboard and marks its node; the paste below is what moves it.
    ASSERT_TRUE(tree.Invoke_Verb("cut"));
    EXPECT_TRUE(tree.Is_Cut(tree.currentItem()));
    tree.Select_Path(dst);
    ASSERT_TRUE(tree.Invoke_Verb("paste"));
    EXPECT_TRUE(QFileInfo(QString::fromStdString(dst + "/sub")).isDir());
    // A paste after a copy would have left the source standing; after a cut it must be gone.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(src)));
}

TEST(ShellTree, VolumesThatComeAndGoFollowUnderComputer)
{
    QTemporaryDir t;
    String stick = mk(t, "stick");
    TShellTree tree;
    ASSERT_TRUE(tree.Setroot("rsDrives"));
    QTreeWidgetItem* computer = tree.topLevelItem(0);
    // The number of entries depends on the machine, so the test compares with what was there at
    // the start.
    const int before = computer->childCount();
    // Begins with the real volumes, so that the stick is the one difference and no existing entry
    // is dropped.
    std::vector<TItemIDList> now = Shell_Volumes();
    now.push_back(stick);
    tree.Volumes_Changed(now);
    ASSERT_EQ(computer->childCount(), before + 1);
    // The new volume goes after the existing entries, so its index equals the old count.
    EXPECT_EQ(TCustomShellTree::Node_IDList(computer->child(before)), stick);
    now.pop_back();
    tree.Volumes_Changed(now);
    EXPECT_EQ(computer->childCount(), before);
}

TEST(ShellList, ListsFilesOnlyWithSizesInKilobytes)
{
    QTemporaryDir t;
    String dir = mk(t, "f");
    mk(t, "f/sub");
    // A link to a folder, which must not pass for a file.
    QFile::link(QString::fromStdString(dir + "/sub"), QString::fromStdString(dir + "/link"));
    TCustomShellList list;
    list.Show_Folder(dir);
    EXPECT_TRUE(list.Items().empty()) << "sub-folders and links are not listed";

    struct Case
    {
        // A size that is not zero shows at least 1 KB, so 1 and 1023 bytes both give "1 KB".
        // 1536000 / 1024 is exactly 1500, shown with a thousands separator.
        int64_t size;
        const char* text;
    } sizes[] = {{0, "0 KB"}, {1, "1 KB"}, {1023, "1 KB"}, {2048, "2 KB"}, {1536000, "1,500 KB"}};
    for (const Case& c : sizes)
        EXPECT_EQ(Shell_Size_Text(c.size), c.text) << c.size;
}

TEST(ShellList, SortsByColumnAndFilters)
{
    QTemporaryDir t;
    String dir = mk(t, "f");
    write(dir + "/b.jpg", 10);
    write(dir + "/a.jpg", 10);
    write(dir + "/c.png", 5000);
    write(dir + "/d.JPG", 1);
    TCustomShellList list;
    list.Show_Folder(dir);
    EXPECT_EQ(row_names(list), (QStringList{"a.jpg", "b.jpg", "c.png", "d.JPG"}));
    list.Column_Click(1);
    // By size the order is 1, 10, 10 and 5000 bytes; the two files of 10 bytes are ordered by
    // name.
    EXPECT_EQ(row_names(list), (QStringList{"d.JPG", "a.jpg", "b.jpg", "c.png"}));
    list.Column_Click(1);
    EXPECT_TRUE(list.Sort_Descending());
    // The second click on the same column turns the sizes round, but a.jpg still comes before
    // b.jpg, so this is not the first order read backwards.
    EXPECT_EQ(row_names(list), (QStringList{"c.png", "a.jpg", "b.jpg", "d.JPG"}));
    // 5000 / 1024 is about 4.9, and the fraction is dropped.
    EXPECT_EQ(list.Row_Text(0, 1), "4 KB");

    list.ExtFilter = {"jpg"};
    // Leaving the folder and coming back makes the list read it again, now with the filter set.
    list.Show_Folder({});
    list.Show_Folder(dir);
    // a.jpg, b.jpg and d.JPG remain: the filter is written without a dot and ignores case.
    EXPECT_EQ(list.Items().size(), 3u);
}

TEST(ShellList, WatcherRefreshesAfterCreateRenameAndDeleteKeepingTheSelection)
{
    QTemporaryDir t;
    String dir = mk(t, "w");
    write(dir + "/one.jpg", 1);
    write(dir + "/two.jpg", 1);
    TCustomShellList list;
    list.Show_Folder(dir);
    ASSERT_TRUE(list.Watching());
    // Row 1 is two.jpg. The changes below move it to row 2, back to 1 and then to 0, so a
    // selection kept by row number would end on another file.
    list.Select_Row(1, true);

    write(dir + "/three.jpg", 1);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return row_names(list) == (QStringList{"one.jpg", "three.jpg", "two.jpg"});
        },
        1000))
        << row_names(list).join(',').toStdString() << " watching " << list.Watching();
    ASSERT_TRUE(
        QFile::rename(QString::fromStdString(dir + "/one.jpg"), QString::fromStdString(dir + "/zero.jpg")));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return row_names(list) == (QStringList{"three.jpg", "two.jpg", "zero.jpg"});
        },
        1000));
    ASSERT_TRUE(QFile::remove(QString::fromStdString(dir + "/three.jpg")));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return row_names(list) == (QStringList{"two.jpg", "zero.jpg"});
        },
        1000));
    ASSERT_EQ(list.Selected_Rows().size(), 1u);
    EXPECT_EQ(list.Row_Text(list.Selected_Rows().front(), 0), "two.jpg");

    ASSERT_TRUE(QDir(QString::fromStdString(dir)).removeRecursively());
    // Once the folder itself is gone there is nothing left to watch, and Watching has to say so.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !list.Watching(); }, 1000));
}

TEST(ShellList, RenameNeverReplacesAndAFailedOneKeepsTheName)
{
    QTemporaryDir t;
    String dir = mk(t, "r");
    // The two sizes differ, so the size of b.jpg shows below whether it was replaced: 2 means that
    // it is still the old file.
    write(dir + "/a.jpg", 1);
    write(dir + "/b.jpg", 2);
    TCustomShellList list;
    list.Show_Folder(dir);
    EXPECT_FALSE(list.Rename_Row(0, "b.jpg"));
    EXPECT_EQ(list.Items()[0].Name, "a.jpg");
    EXPECT_EQ(QFileInfo(QString::fromStdString(dir + "/b.jpg")).size(), 2);
    EXPECT_TRUE(list.Rename_Row(0, "c.jpg"));
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(dir + "/c.jpg")));
    EXPECT_TRUE(list.Watching()) << "the watcher starts again after a rename";
}

TEST(ShellList, FollowsTheTreeAndDragsAsUriList)
{
    QTemporaryDir t;
    String dir = mk(t, "p");
    write(dir + "/x.jpg", 1);
    TShellTree tree;
    TCustomShellList list;
    // Joined before the root is set, so that the list follows the tree from its first folder on.
    tree.Set_ShellList(&list);
    ASSERT_TRUE(tree.Setroot(t.path().toStdString()));
    tree.Select_Path(dir);
    // The list has changed its folder by the time Select_Path returns; no event loop runs in
    // between.
    EXPECT_EQ(list.Folder(), dir);
    ASSERT_EQ(list.Row_Count(), 1);
    list.Select_Row(0, true);
    // The caller owns the data, so it is held by a unique_ptr here.
    std::unique_ptr<QMimeData> data(list.Drag_Data());
    ASSERT_TRUE(data->hasFormat("text/uri-list"));
    EXPECT_EQ(data->urls().front().toLocalFile().toStdString(), dir + "/x.jpg");
}

// The list is owner-data: a folder of many files is listed without a row being made, the view asks only
// for the rows it shows, and each row answers with its info tip (none in a window that stays on top).
// Names of every kind of the table are listed by their bytes and shown readably.
TEST(ShellList, RowsAreAskedForAsShownAndCarryInfoTips)
{
    QTemporaryDir t;
    Name_Cases_Cleanup cleanup{t.path().toStdString()};
    String dir = mk(t, "many");
    // The numbers 10000 to 11999 all have five digits, so name order is also number order. The
    // sizes go round 0, 1500 and 3000 bytes.
    for (int i = 0; i < 2000; ++i)
        write(dir + "/p" + std::to_string(10000 + i) + ".jpg", size_t(i % 3) * 1500);
    for (const Name_Case& c : Name_Cases())
        if (!c.Deep)
            write(dir + "/" + c.Name + ".png", 10);
    // A known modified time for the tip, on a day past the twelfth so that day and month cannot pass for each
    // other, and on an even second as the list's two-second stamps hold it.
    const QDateTime modified(QDate(2021, 7, 14), QTime(9, 26, 38));
    {
        // The block closes the file before the list reads the folder. The file has to be open for
        // its time to be set, and ReadWrite does not empty it.
        QFile f(QString::fromStdString(dir + "/p10002.jpg"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    QWidget window;
    window.resize(400, 300);
    // Declared after its parent window and so destroyed first; the other way round the window
    // would delete an object that lives on the stack.
    TCustomShellList list(&window);
    list.resize(400, 300);
    window.show();
    list.Show_Folder(dir);
    // Of the table's names one is left out, the one marked Deep, hence the minus one.
    ASSERT_EQ(list.Row_Count(), 2000 + int(Name_Cases().size()) - 1);
    QApplication::processEvents();
    list.repaint();
    // The count is read before the test asks for any row itself. Above 0 shows that the view did
    // paint, below 100 that it did not go through the 2000 files.
    EXPECT_GT(list.Rows_Asked(), 0);
    EXPECT_LT(list.Rows_Asked(), 100) << "only the rows on the screen are asked for";
    for (const Name_Case& c : Name_Cases())
        if (!c.Deep) {
            // Searches by ID, the bytes on disk, because the shown label may be a decoded form of
            // them.
            auto it = std::find_if(list.Items().begin(), list.Items().end(),
                                   [&](const TShellItem& s) { return s.ID == c.Name + ".png"; });
            EXPECT_NE(it, list.Items().end()) << c.Label;
        }
    EXPECT_TRUE(row_texts_contain(list, QString::fromUtf8("사진 여름.png")));
    const int row = int(std::find_if(list.Items().begin(), list.Items().end(),
                                     [](const TShellItem& s) { return s.ID == "p10002.jpg"; }) -
                        list.Items().begin());
    // A name that was not found gives an index equal to the row count, which this stops before the
    // index is used.
    ASSERT_LT(row, list.Row_Count());
    const QString tip = list.Row_Tip(row);
    // Needed for the next check, since every text contains an empty one.
    EXPECT_FALSE(list.Items()[size_t(row)].TypeName.empty());
    EXPECT_TRUE(tip.contains(QString::fromStdString(list.Items()[size_t(row)].TypeName)))
        << tip.toStdString();
    // p10002.jpg has 2 * 1500 = 3000 bytes, about 2.9 KB with the fraction dropped.
    EXPECT_TRUE(tip.contains("2 KB")) << tip.toStdString();
    EXPECT_TRUE(tip.endsWith(": " + QLocale().toString(modified, QLocale::ShortFormat))) << tip.toStdString();
    // The flag is set on the window and not on the list, so Row_Tip has to look at the window it
    // stands in, each time it is asked.
    window.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    EXPECT_TRUE(list.Row_Tip(row).isEmpty()) << "no tip in a window that stays on top";
}

TEST(DropSource, OtherButtonsCancelAndReleaseDrops)
{
    // The argument says which button started the drag: true for the right one, false for the left.
    TDropSource right(true), left(false);
    EXPECT_EQ(right.Query_Continue(false, Qt::RightButton), ddContinue);
    EXPECT_EQ(right.Query_Continue(false, Qt::RightButton | Qt::LeftButton), ddCancel);
    // With no button down the drag ends in a drop; in the line above a second button cancelled it
    // although the first was still held.
    EXPECT_EQ(right.Query_Continue(false, Qt::NoButton), ddDrop);
    // A true first argument cancels even while the drag's own button is held.
    EXPECT_EQ(left.Query_Continue(true, Qt::LeftButton), ddCancel);
    // The left button is up here, yet another one is down, so this is a cancel and not a drop.
    EXPECT_EQ(left.Query_Continue(false, Qt::MiddleButton), ddCancel);
}
