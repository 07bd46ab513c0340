/*
 * Turns files dragged onto one registered control into a checked list for OnDropFile, and builds
 * the drag objects for the program's own drags. Drop_Register puts an event filter on the control;
 * the filter reads the file names on entry, repeats that verdict while the drag moves, and reads
 * them afresh on the drop before calling the handler. Read_Files decides for both readings which
 * files are accepted. DragSource_Create keeps a name and a number that a later drop hands to the
 * same handler.
 */
#include "VCL_DragDropImg.h"

#include <QApplication>
#include <QBitmap>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include <sys/stat.h>

#include "Application.h"

namespace {

// More names than any real drop carries; a drop beyond it is read up to here.
constexpr size_t Max_Drop_Files = 100000;
const char* const DRAG_IMAGE_PROPERTY = "qnDisplayDragImage";

// The filter's entries are ASCII; bytes above it (a name that is not UTF-8) stay as they are.
String lower(String s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// ".ext" of the path's last name in lower case, empty when it has none.
String suffix_of(const String& path)
{
    // A dot before the last slash belongs to a folder, and a trailing dot is no extension:
    // "/a.b/c" and "/a/c." give nothing, "/a/c.tar.GZ" gives ".gz".
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == String::npos || (slash != String::npos && dot < slash) || dot + 1 == path.size())
        return {};
    return lower(path.substr(dot));
}

} // namespace

// The drop target of the control served: it answers the drag events before the control sees them.
class TDropTarget : public QObject
{
public:
    explicit TDropTarget(TDragDropImg* owner) : m_owner(owner) {}

protected:
    bool eventFilter(QObject* obj, QEvent* e) override
    {
        if (obj != m_owner->m_target)
            return false;
        switch (e->type()) {
        case QEvent::DragEnter: {
            auto* de = static_cast<QDragEnterEvent*>(e);
            // A drag without a file list, or with no file that passes the filter, is refused; the
            // verdict is kept for the moves and the drop that follow.
            m_refused =
                !m_owner->Read_Files(de->mimeData(), m_owner->m_files) || m_owner->m_files.Count() == 0;
            if (m_refused) {
                de->ignore();
            } else {
                // accept() keeps the copy action set here, whereas acceptProposedAction() would
                // take the source's proposal.
                de->setDropAction(Qt::CopyAction);
                de->accept();
            }
            return true;
        }
        case QEvent::DragMove: {
            auto* de = static_cast<QDragMoveEvent*>(e);
            if (m_refused) {
                de->ignore();
            } else {
                de->setDropAction(Qt::CopyAction);
                de->accept();
            }
            return true;
        }
        case QEvent::DragLeave:
            return true;
        case QEvent::Drop: {
            auto* de = static_cast<QDropEvent*>(e);
            if (m_refused) {
                de->ignore();
                return true;
            }
            // Copy, so that the source never deletes what it gave.
            de->setDropAction(Qt::CopyAction);
            de->accept();
            m_refused = true; // one drop acts once
            // The screen point and the names are taken before messages are processed, because the
            // control or the component can go away during that call.
            const QPoint screen = m_owner->m_target->mapToGlobal(de->position().toPoint());
            QPointer<TDragDropImg> owner(m_owner);
            TStringList files;
            m_owner->Read_Files(de->mimeData(), files);
            Application_ProcessMessages();
            // This filter is owned by the component and dies with it, so nothing may be reached
            // through m_owner until the guard has been tested.
            if (!owner)
                return true;
            owner->m_files = files;
            // An empty list raises no OnDropFile, though OnDebug still hears of the drop.
            if (owner->m_files.Count() > 0 && owner->OnDropFile)
                owner->OnDropFile(Point(screen.x(), screen.y()), owner->m_files, owner->m_source_name,
                                  owner->m_source_value);
            if (owner && owner->OnDebug)
                owner->OnDebug("Drop");
            return true;
        }
        default:
            return false;
        }
    }

private:
    TDragDropImg* m_owner;
    // Starts refused, so a move or a drop without an accepted entry is turned down.
    bool m_refused = true;
};

TDragDropImgSrc::TDragDropImgSrc() = default;
TDragDropImgSrc::~TDragDropImgSrc() = default;

bool TDragDropImgSrc::GetDragImage(QImage& Image, QPoint& Hot)
{
    if (!ShowImage || Picture.Empty())
        return false;
    QImage img = Picture.Image().convertToFormat(QImage::Format_ARGB32);
    const QRgb transparent = img.pixel(0, img.height() - 1);
    // MaskOutColor gives index 0 to the pixels that match the bottom-left one; the loop makes
    // these fully clear and gives the rest alpha 0xFF. The mask is made first, while the colours
    // are unchanged.
    const QImage mask = img.createMaskFromColor(transparent, Qt::MaskOutColor);
    for (int y = 0; y < img.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            line[x] = mask.pixelIndex(x, y) == 0 ? 0 : (line[x] | 0xFF000000u);
    }
    Image = img;
    Hot = QPoint(HotSpot.X, HotSpot.Y);
    return true;
}

TDragDropImg::TDragDropImg(QObject* Owner) : QObject(Owner)
{
    m_filter.Add(".JPG");
    m_filter.Add(".BMP");
}

TDragDropImg::~TDragDropImg()
{
    Revoke();
}

void TDragDropImg::Revoke()
{
    // The QPointer turns null when the control is destroyed, so a dead control is left alone.
    if (m_target && m_drop_target) {
        m_target->removeEventFilter(m_drop_target.get());
        m_target->setAcceptDrops(m_target_accepted_drops);
    }
    m_target = nullptr;
}

void TDragDropImg::Drop_Register(QWidget* Control)
{
    if (Control && Control == m_target)
        return;
    // Revoke restores the old control from m_target_accepted_drops, so it must run before that
    // field is overwritten below.
    Revoke();
    if (!Control)
        return;
    if (!m_drop_target)
        m_drop_target = std::make_unique<TDropTarget>(this);
    m_target = Control;
    m_target_accepted_drops = Control->acceptDrops();
    Control->setAcceptDrops(true);
    Control->installEventFilter(m_drop_target.get());
}

void TDragDropImg::DragImage_Enable(QWidget* Control)
{
    if (!Control)
        return;
    Control->setProperty(DRAG_IMAGE_PROPERTY, true);
    // Children added later are not marked, so call this once the control is built.
    for (QObject* o : Control->children())
        if (auto* w = qobject_cast<QWidget*>(o))
            DragImage_Enable(w);
}

bool TDragDropImg::Read_Files(const QMimeData* Data, TStringList& List) const
{
    // Emptied first, so a false result also leaves the list empty.
    List.Clear();
    std::vector<String> names;
    if (!Drop_Local_Files(Data, names, Max_Drop_Files))
        return false;
    // Blank filter entries are dropped, so a filter made up of them lets every extension through.
    // An entry needs its dot: "jpg" does not match ".jpg".
    std::vector<String> wanted;
    for (const String& f : m_filter.Strings)
        if (!f.empty())
            wanted.push_back(lower(f));
    // Names are looked up by their bytes: a name that is not UTF-8 has no QString that opens it.
    for (const String& name : names) {
        struct stat st
        {
        };
        // stat follows links, so a link to a regular file passes here, while folders and dangling
        // links are dropped.
        if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (!wanted.empty()) {
            auto listed = [&wanted](const String& path) {
                const String ext = suffix_of(path);
                return !ext.empty() && std::find(wanted.begin(), wanted.end(), ext) != wanted.end();
            };
            struct stat own
            {
            };
            const bool link = ::lstat(name.c_str(), &own) == 0 && S_ISLNK(own.st_mode);
            // A link is judged by its own name and by the file it leads to.
            if (!listed(name))
                continue;
            // Under the default filter x.jpg leading to y.txt is dropped. realpath allocates its
            // result with malloc, hence free, which accepts null.
            if (link) {
                char* real = ::realpath(name.c_str(), nullptr);
                const bool ok = real && listed(real);
                std::free(real);
                if (!ok)
                    continue;
            }
        }
        List.Add(name);
    }
    return true;
}

TDragDropImgSrc* TDragDropImg::DragSource_Create(QWidget* Control, const String& SourceText, int Value,
                                                 const TBitmap* Picture, TPoint HotSpot,
                                                 const TStringList* Files, int Size)
{
    // The previous drag object dies here, so pointers obtained earlier from this method or
    // Source() become invalid.
    m_source = std::make_unique<TDragDropImgSrc>();
    m_source->Control = Control;
    if (Picture && !Picture->Empty()) {
        if (Size != 0)
            DragDrop_Fit_Picture(*Picture, Size, m_source->Picture);
        else
            m_source->Picture.Assign(*Picture);
    }
    // Stored as given, not scaled with the picture, so with a non-zero Size it must be a point of
    // the fitted picture.
    m_source->HotSpot = HotSpot;
    m_source->DragText = Files && Files->Count() > 0 ? (*Files)[0] : String();
    m_source_name = SourceText;
    m_source_value = Value;
    m_source->ShowImage = m_show_drag_image;
    return m_source.get();
}

String TDragDropImg::Get_DragText() const
{
    return m_source ? m_source->DragText : String();
}

void TDragDropImg::SetShowDragImage(bool Value)
{
    m_show_drag_image = Value;
    // The drag object copied the flag when it was made, so it is updated too.
    if (m_source)
        m_source->ShowImage = Value;
}

void DragDrop_Fit_Picture(const TBitmap& Src, int Size, TBitmap& Dst)
{
    if (Src.Empty() || Size <= 0) {
        Dst.SetSize(0, 0);
        return;
    }
    TBitmap src;
    src.Assign(Src);
    src.SetPixelFormat(pf24bit);
    const int sw = src.Width(), sh = src.Height();
    int tw = Size, th = Size;
    // The shorter side is rounded but kept at 1 or more: 200x100 at Size 50 gives 50x25, and
    // 1000x2 at Size 100 gives 0.2, raised to 1.
    if (sw >= sh)
        th = std::max(1, static_cast<int>(std::nearbyint(double(Size) * sh / sw)));
    else
        tw = std::max(1, static_cast<int>(std::nearbyint(double(Size) * sw / sh)));
    Dst.SetPixelFormat(pf24bit);
    Dst.SetSize(tw, th);
    // Steps are in 1/32768 of a source pixel. From 200 to 50 pixels the step is 199 * 32768 / 50 =
    // 130416, so x = 49 blends columns 195 and 196, the latter with weight 624.
    const int64_t step_x = int64_t(sw - 1) * 32768 / tw;
    const int64_t step_y = int64_t(sh - 1) * 32768 / th;
    for (int y = 0; y < th; ++y) {
        const int64_t fy = y * step_y;
        // The position stays below the last row of a taller source, so the limit on y1 matters
        // when the source is one pixel high.
        const int y0 = static_cast<int>(fy >> 15), y1 = std::min(sh - 1, y0 + 1);
        const int64_t wy = fy & 0x7FFF;
        const uint8_t* r0 = src.ScanLine(y0);
        const uint8_t* r1 = src.ScanLine(y1);
        uint8_t* out = Dst.ScanLine(y);
        for (int x = 0; x < tw; ++x) {
            const int64_t fx = x * step_x;
            const int x0 = static_cast<int>(fx >> 15), x1 = std::min(sw - 1, x0 + 1);
            const int64_t wx = fx & 0x7FFF;
            for (int c = 0; c < 3; ++c) {
                const int64_t top = r0[x0 * 3 + c] * (32768 - wx) + r0[x1 * 3 + c] * wx;
                const int64_t bottom = r1[x0 * 3 + c] * (32768 - wx) + r1[x1 * 3 + c] * wx;
                // Each pair of weights adds up to 32768, so the sum carries a factor of 2^30 that
                // the shift removes; 255 * 2^30 needs the 64-bit type.
                out[x * 3 + c] = static_cast<uint8_t>((top * (32768 - wy) + bottom * wy) >> 30);
            }
        }
    }
}
