// Drags inside the program over Qt's drag and drop: a drag object travels with the drag (a picture with
// its hot spot for the floating image), and targets find it again from the drag's data. Drops of files
// from other programs arrive as text/uri-list and are read with Drop_Local_Files.
#pragma once

#include <QImage>
#include <QObject>
#include <QPoint>

#include <functional>
#include <vector>

#include "Types.h"

class QMimeData;
class QUrl;
class QWidget;

// The object a drag carries. Control is the control the drag started from.
class TDragObject : public QObject
{
public:
    TDragObject();
    ~TDragObject() override;
    QWidget* Control = nullptr;
    // The picture shown under the cursor and the cursor's place in it; false when the drag shows none.
    virtual bool GetDragImage(QImage& Image, QPoint& HotSpot);
    uint64_t Id() const { return m_id; }

private:
    uint64_t m_id;
};

// DragObject starts as nil; a handler that leaves it nil gets a plain drag object of the control.
using TStartDragEvent = std::function<void(QObject* Sender, TDragObject*& DragObject)>;

// Raises OnStartDrag and runs the drag until it is dropped or abandoned; the drag object must live that
// long (a plain one made here is freed afterwards). False when there is no control.
bool Ctl_Begin_Drag(QWidget* Control, const TStartDragEvent& OnStartDrag);
// The drag object of an in-program drag, or nil (another program's drag, or the object is gone).
TDragObject* Drag_Object_Of(const QMimeData* Data);
// The data an in-program drag of Obj carries (the caller owns it).
QMimeData* Drag_Mime_Data(TDragObject* Obj);

// The local files of a drop's URL list, in order, as UTF-8 paths; other URLs are left out. At most Limit
// names are read; false when the data carries no URL list at all.
bool Drop_Local_Files(const QMimeData* Data, std::vector<String>& Files, size_t Limit);
// A local file's URL made from the path's bytes, and the bytes back from such a URL (empty for another kind
// of URL). A name that is not UTF-8 keeps its bytes as percent escapes; QUrl::fromLocalFile of a decoded
// QString would lose them.
QByteArray Local_File_Url(const String& Path);
String Local_File_Path(const QUrl& Url);
// Sets the data's URL list to these local files, from their bytes.
void Set_Local_Files(QMimeData* Data, const std::vector<String>& Paths);
