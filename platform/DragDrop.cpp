/*
 * Starts drags from a control and passes lists of local files through mime data. A drag object
 * travels as a number, not a pointer: each object enters itself in a table while it lives, and the
 * receiving side looks the number up there, getting null once the object is gone. The table and
 * the counter have no lock, so drag objects must stay on one thread. File paths are handled as
 * bytes in percent-encoded URLs.
 */
#include "DragDrop.h"

#include <QDrag>
#include <QMimeData>
#include <QPixmap>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <map>
#include <memory>

namespace {

const char* const DRAG_OBJECT_FORMAT = "application/x-quillon-drag-object";

std::map<uint64_t, TDragObject*>& live_objects()
{
    static std::map<uint64_t, TDragObject*> m;
    return m;
}

// Raised before use, so numbers start at 1 and an old one does not lead to a newer object.
uint64_t g_next_id = 0;

} // namespace

TDragObject::TDragObject() : m_id(++g_next_id)
{
    live_objects()[m_id] = this;
}

TDragObject::~TDragObject()
{
    live_objects().erase(m_id);
}

bool TDragObject::GetDragImage(QImage&, QPoint&)
{
    return false;
}

// The caller owns the result until it hands it on, as Ctl_Begin_Drag does to QDrag.
QMimeData* Drag_Mime_Data(TDragObject* Obj)
{
    auto* data = new QMimeData;
    if (Obj)
        data->setData(QLatin1String(DRAG_OBJECT_FORMAT), QByteArray::number(qulonglong(Obj->Id())));
    return data;
}

TDragObject* Drag_Object_Of(const QMimeData* Data)
{
    if (!Data || !Data->hasFormat(QLatin1String(DRAG_OBJECT_FORMAT)))
        return nullptr;
    bool ok = false;
    const uint64_t id = Data->data(QLatin1String(DRAG_OBJECT_FORMAT)).toULongLong(&ok);
    if (!ok)
        return nullptr;
    auto it = live_objects().find(id);
    return it == live_objects().end() ? nullptr : it->second;
}

// Returns only when the drag has ended. True means that it was run, not that a target accepted it.
bool Ctl_Begin_Drag(QWidget* Control, const TStartDragEvent& OnStartDrag)
{
    if (!Control)
        return false;
    // The start handler may destroy the control, so this is checked before Control is used again.
    QPointer<QWidget> guard(Control);
    TDragObject* obj = nullptr;
    if (OnStartDrag)
        OnStartDrag(Control, obj);
    std::unique_ptr<TDragObject> plain;
    if (!obj) {
        plain = std::make_unique<TDragObject>();
        obj = plain.get();
    }
    if (!guard)
        return false;
    obj->Control = Control;
    QPointer<TDragObject> obj_guard(obj);
    // Allocated with new and not deleted here, since Qt disposes of it after the drag.
    auto* drag = new QDrag(Control);
    drag->setMimeData(Drag_Mime_Data(obj));
    QImage image;
    QPoint hot;
    if (obj->GetDragImage(image, hot) && !image.isNull()) {
        drag->setPixmap(QPixmap::fromImage(image));
        drag->setHotSpot(hot);
    }
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    return true;
}

bool Drop_Local_Files(const QMimeData* Data, std::vector<String>& Files, size_t Limit)
{
    Files.clear();
    if (!Data || !Data->hasUrls())
        return false;
    for (const QUrl& url : Data->urls()) {
        // Only local files count towards the limit. URLs of other kinds are passed over, so the
        // result can be true with Files empty.
        if (Files.size() >= Limit)
            break;
        // The path's bytes, not its decoded text: a file name that is not UTF-8 keeps its bytes as
        // percent escapes, and only they open the file.
        if (url.isLocalFile())
            Files.push_back(Local_File_Path(url));
    }
    return true;
}

QByteArray Local_File_Url(const String& Path)
{
    return "file://" + QByteArray::fromStdString(Path).toPercentEncoding("/");
}

String Local_File_Path(const QUrl& Url)
{
    if (!Url.isLocalFile())
        return {};
    // The fully encoded path is plain ASCII, so toLatin1 loses nothing, and %B0%A1 comes back as
    // exactly those two bytes.
    return QByteArray::fromPercentEncoding(Url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
}

void Set_Local_Files(QMimeData* Data, const std::vector<String>& Paths)
{
    QByteArray list;
    for (const String& p : Paths)
        list += Local_File_Url(p) + "\r\n";
    // Stored as raw data instead of QUrl objects, so the escapes go out exactly as built.
    Data->setData("text/uri-list", list);
}
