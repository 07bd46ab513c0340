// Picture files dropped from the file manager onto one control, filtered by their extension, and the
// drag objects with a picture that the program's own controls start drags with.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

#include "Classes.h"
#include "DragDrop.h"
#include "Graphics.h"
#include "Types.h"

using TOnDropFile =
    std::function<void(TPoint dfPoint, TStringList& dfFiles, const String& dfCompName, int dfCompID)>;
using TOnDropReject = std::function<void(const String& dfFileName)>;
using TOnDebug = std::function<void(const String& Msg)>;

// A drag object of the program's own drags: a picture with its hot spot and the drag's text.
class TDragDropImgSrc : public TDragObject
{
public:
    TDragDropImgSrc();
    ~TDragDropImgSrc() override;

    // The picture masked by its transparent colour (its bottom-left pixel), with the hot spot.
    bool GetDragImage(QImage& Image, QPoint& HotSpot) override;

    TBitmap Picture;
    TPoint HotSpot;
    String DragText;
    bool ShowImage = true; // the owner's ShowDragImage
};

class TDropTarget;

class TDragDropImg : public QObject
{
public:
    explicit TDragDropImg(QObject* Owner = nullptr);
    ~TDragDropImg() override;

    // Makes the control the drop target, releasing the one served before; nil releases. The same control
    // again changes nothing.
    void Drop_Register(QWidget* Control);
    // Marks the control and, recursively, its children as showing the picture of a drag over them.
    static void DragImage_Enable(QWidget* Control);
    // A new drag object for Control's start-drag handler, freeing the previous one. Size 0 copies the
    // picture; otherwise it is fitted into Size x Size. The drag text is the first file (empty without).
    TDragDropImgSrc* DragSource_Create(QWidget* Control, const String& SourceText, int Value,
                                       const TBitmap* Picture, TPoint HotSpot, const TStringList* Files,
                                       int Size);
    String Get_DragText() const;
    // The drag object made last, or nil.
    TDragDropImgSrc* Source() const { return m_source.get(); }

    void SetShowDragImage(bool Value);
    bool ShowDragImage() const { return m_show_drag_image; }
    void SetFilterEXT(const TStringList& Value) { m_filter = Value; }
    const TStringList& FilterEXT() const { return m_filter; }
    void SetUseHelper(bool Value) { m_use_helper = Value; }
    bool UseHelper() const { return m_use_helper; }

    // The accepted files of the drag in progress or the last drop.
    const TStringList& Files() const { return m_files; }
    QWidget* Target() const { return m_target; }

    // Reads the accepted files of a drop's data into List: existing regular files whose extension is one
    // of FilterEXT (compared without case; every file when FilterEXT is empty), each once, in order; a link
    // also needs a listed extension on the file it leads to. False when the data has no file list.
    bool Read_Files(const QMimeData* Data, TStringList& List) const;

    TOnDropFile OnDropFile;
    TOnDropReject OnDropReject;
    TOnDebug OnDebug;

private:
    friend class TDropTarget;
    void Revoke();

    bool m_show_drag_image = true;
    TStringList m_filter;
    bool m_use_helper = true;
    QPointer<QWidget> m_target;
    bool m_target_accepted_drops = false;
    std::unique_ptr<TDropTarget> m_drop_target;
    std::unique_ptr<TDragDropImgSrc> m_source;
    TStringList m_files;
    String m_source_name;
    int m_source_value = 0;
};

// Fits the picture into Size x Size (the longer side becomes Size) on 24-bit copies, each pixel a
// bilinear blend of the four nearest source pixels in 15-bit fixed point.
void DragDrop_Fit_Picture(const TBitmap& Src, int Size, TBitmap& Dst);
