/*
 * Stores copied pictures by index and runs action handlers; a bad index, an empty target or an
 * absent handler gives false.
 */
#include "ActnList.h"

#include <QPainter>

int TCustomImageList::Add(const TBitmap& Image)
{
    m_images.push_back(std::make_unique<TBitmap>());
    m_images.back()->Assign(Image);
    // Converts the copy, leaving the caller's bitmap in its own format.
    m_images.back()->SetPixelFormat(pf32bit);
    return Count() - 1;
}

bool TCustomImageList::Draw(TBitmap& Target, int X, int Y, int Index) const
{
    if (Index < 0 || Index >= Count() || Target.Empty())
        return false;
    QPainter p(&Target.Image());
    p.drawImage(X, Y, m_images[static_cast<size_t>(Index)]->Image());
    return true;
}

bool TBasicAction::Execute()
{
    if (!OnExecute)
        return false;
    OnExecute(this);
    return true;
}
