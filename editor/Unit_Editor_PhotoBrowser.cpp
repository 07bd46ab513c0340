/*
 * Puts the photo browser behind plain functions and keeps its listing in step with the folder on
 * disk. Most of the work starts in Editor_Browser_Set_Directory, which hands the folder to the
 * browser and then to a follower object living as the browser's child. A change on disk starts the
 * follower's timer, the timer compares the folder's files with the list it last kept, and a
 * difference makes the browser rescan. The remaining functions pass their arguments on,
 * translating the sort order and wrapping the hover and drag callbacks on the way.
 */
#include "Unit_Editor_PhotoBrowser.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

#include "Unit_Dlg_Browser.h"
#include "VCL_Photo_Browser.h"

TPhoto_Browser* Editor_Browser_Create(QWidget* Parent)
{
    auto* b = new TPhoto_Browser(Parent);
    b->setObjectName("BrowserAll");
    Dlg_Browser_Setup(b);
    // These settings come after Dlg_Browser_Setup, so they hold over whatever it chose for the
    // same fields.
    b->FormatFilter = TFormats{fmtJpg, fmtBmp, fmtPNG, fmtGIF};
    b->ColorFocusOut = clSilver;
    b->ColorFocusIn = clBlack;
    b->ShowUsedIcon = true;
    b->ShowFocusRect = false;
    return b;
}

// The conversion to QWidget needs the full class, which callers knowing just the forward
// declaration do not have.
QWidget* Editor_Browser_Widget(TPhoto_Browser* Browser)
{
    return Browser;
}

namespace {

// Follows the photo column's folder on disk, so that what the photo tools (or any program) write there
// shows without a restart. The browser writes its own cache file into the folder too; that file is hidden,
// and only a change among the visible files (name, size, time) starts a new scan, so a scan never starts
// the next one.
class Folder_Follow : public QObject
{
public:
    // Being the browser's child, the follower is destroyed with it, so the plain m_browser pointer
    // needs no check.
    explicit Folder_Follow(TPhoto_Browser* Browser) : QObject(Browser), m_browser(Browser)
    {
        setObjectName("BrowserAll_Folder_Follow");
        m_timer.setSingleShot(true);
        m_timer.setInterval(250);
        // Starting a running timer begins its 250 ms anew, so a burst of changes, such as many
        // photos being copied in, ends in one check after the last of them.
        connect(&m_watch, &QFileSystemWatcher::directoryChanged, this, [this] { m_timer.start(); });
        connect(&m_timer, &QTimer::timeout, this, [this] { Check(); });
    }
    void Follow(const String& Folder)
    {
        const QString f = QDir::cleanPath(QString::fromStdString(Folder));
        // Reset even when the folder is the same, so choosing it again grants a full set of
        // waiting rounds.
        m_tries = 0;
        if (f == m_folder)
            return;
        if (!m_folder.isEmpty())
            m_watch.removePath(m_folder);
        m_folder = f;
        // Files already in the folder belong to the starting state and do not count as a change;
        // listing them is left to SetDirectory.
        m_state = Snapshot();
        if (!m_folder.isEmpty())
            m_watch.addPath(m_folder);
    }

private:
    // One line per file with name, size and time, sorted by name so that two lists can be compared
    // directly. The filter has no QDir::Hidden, which is what leaves hidden files out.
    QStringList Snapshot() const
    {
        QStringList out;
        if (m_folder.isEmpty())
            return out;
        for (const QFileInfo& fi : QDir(m_folder).entryInfoList(QDir::Files, QDir::Name))
            out << fi.fileName() + '\t' + QString::number(fi.size()) + '\t' +
                       QString::number(fi.lastModified().toMSecsSinceEpoch());
        return out;
    }
    void Check()
    {
        // A scan in progress, or a folder change the browser has not taken yet, is waited for.
        if (m_browser->Busy() != osIdle ||
            QDir::cleanPath(QString::fromStdString(m_browser->Directory())) != m_folder) {
            // Allows 39 further rounds of 250 ms, a little under ten seconds.
            if (++m_tries < 40) // the browser refused the folder when it never takes it
                m_timer.start();
            return;
        }
        m_tries = 0;
        QStringList now = Snapshot();
        if (now == m_state)
            return;
        // Stored before the rescan, so that a later check compares with the list that caused this
        // one.
        m_state = std::move(now);
        m_browser->Rescan();
    }

    TPhoto_Browser* m_browser;
    QFileSystemWatcher m_watch;
    QTimer m_timer;
    QString m_folder;
    QStringList m_state;
    int m_tries = 0;
};

} // namespace

void Editor_Browser_Set_Directory(TPhoto_Browser* Browser, const String& Folder)
{
    // Found by the object name its constructor sets; the first call for a browser creates it and
    // later calls reuse it, which keeps one follower per browser.
    auto* follow = Browser->findChild<Folder_Follow*>("BrowserAll_Folder_Follow", Qt::FindDirectChildrenOnly);
    if (!follow)
        follow = new Folder_Follow(Browser);
    Browser->SetDirectory(Folder);
    follow->Follow(Folder);
}

String Editor_Browser_Directory(const TPhoto_Browser* Browser)
{
    return Browser->Directory();
}

int Editor_Browser_Count(const TPhoto_Browser* Browser)
{
    return Browser->Get_Count();
}

void Editor_Browser_Selected_Files(const TPhoto_Browser* Browser, TStringList& Files)
{
    Browser->Get_Selected_Files(&Files);
}

void Editor_Browser_All_Files(const TPhoto_Browser* Browser, TStringList& Files)
{
    Browser->Get_All_Files(&Files);
}

void Editor_Browser_Drag_Files(TPhoto_Browser* Browser, TStringList& Files, TBitmap*& Picture,
                               TColor Background)
{
    Browser->Get_Drag_Files(&Files, Picture, Background);
}

void Editor_Browser_Sort(TPhoto_Browser* Browser, TEditor_Sort Sort)
{
    // The order splits into a key and a direction: esDate_Des gives siExifDate with ss_Des,
    // esName_Asc gives siNameNormal with ss_Asc.
    const bool date = Sort == esDate_Asc || Sort == esDate_Des;
    const bool down = Sort == esName_Des || Sort == esDate_Des;
    Browser->Set_Sort(date ? siExifDate : siNameNormal, down ? ss_Des : ss_Asc);
}

void Editor_Browser_Used(TPhoto_Browser* Browser, const TStringList& Used)
{
    Browser->Set_Used_List(&Used);
}

const TStringList& Editor_Browser_Used_List(const TPhoto_Browser* Browser)
{
    return Browser->Used_List();
}

void Editor_Browser_Scroll_Style(TPhoto_Browser* Browser, TsbrUIStyle Style)
{
    Browser->SetUIScrollBar(Style);
}

void Editor_Browser_Lang_Update(TPhoto_Browser* Browser)
{
    Browser->Lang_Update();
}

void Editor_Browser_On_Hint(TPhoto_Browser* Browser,
                            std::function<void(TPoint XY, bool Show, const String&)> Hint)
{
    // Drops the sender and passes the rest on. The test matters because calling an empty
    // std::function throws.
    Browser->OnHintPreview = [Hint = std::move(Hint)](QObject*, TPoint XY, bool Show,
                                                      const String& FileName) {
        if (Hint)
            Hint(XY, Show, FileName);
    };
}

void Editor_Browser_On_Start_Drag(TPhoto_Browser* Browser, std::function<void()> Start)
{
    Browser->OnStartDrag = [Start = std::move(Start)](QObject*) {
        if (Start)
            Start();
    };
}
