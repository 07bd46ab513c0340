// Actions as the VCL's action lists offer them: a command with its caption, hint, state and a picture from
// its list's images, which a control linked to it shows and runs.
#pragma once

#include "Graphics.h"
#include "Types.h"

#include <functional>
#include <memory>
#include <vector>

// Pictures of one size, by index.
class TCustomImageList
{
public:
    TCustomImageList(int Width = 16, int Height = 16) : m_width(Width), m_height(Height) {}
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int Count() const { return static_cast<int>(m_images.size()); }
    // Adds a copy (32-bit) and returns its index.
    int Add(const TBitmap& Image);
    // Draws picture Index over Target at (X, Y), blending by its alpha; False for an index out of range.
    bool Draw(TBitmap& Target, int X, int Y, int Index) const;

private:
    int m_width, m_height;
    std::vector<std::unique_ptr<TBitmap>> m_images;
};

class TActionList
{
public:
    TCustomImageList* Images = nullptr;
};

class TBasicAction
{
public:
    virtual ~TBasicAction() = default;
    std::function<void(TBasicAction* Sender)> OnExecute;
    // Runs OnExecute; False when there is none.
    virtual bool Execute();
};

class TCustomAction : public TBasicAction
{
public:
    TActionList* ActionList = nullptr;
    String Caption;
    String Hint;
    bool Enabled = true;
    int ImageIndex = -1;
    bool Execute() override { return Enabled && TBasicAction::Execute(); }
};
