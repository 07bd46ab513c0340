/*
 * Keeps one heap-held 32-bit bitmap per id in a vector of nodes, with a hash map from id to node
 * position for lookup. Both ways of storing end in the moving Put, the one place that adds nodes
 * and index entries. Swap and Clear have to change both containers together, or Find would lead to
 * another cell's picture.
 */
#include "VCL_ImageArray.h"

#include <algorithm>

namespace {

void make_32bit(TBitmap& Bitmap)
{
    // A bitmap already in 32-bit form keeps its alpha; a converted one gets 255 in the fourth byte
    // of each pixel.
    if (Bitmap.PixelFormat() == pf32bit)
        return;
    Bitmap.SetPixelFormat(pf32bit);
    for (int y = 0; y < Bitmap.Height(); ++y) {
        uint8_t* row = Bitmap.ScanLine(y);
        for (int x = 0; x < Bitmap.Width(); ++x)
            row[4 * x + 3] = 255;
    }
}

} // namespace

TImageArray::TImageArray() : m_nodes(1) {}

TImageArray::Node* TImageArray::Find(int32_t Id)
{
    if (Id == 0)
        return nullptr;
    const auto it = m_index.find(Id);
    return it == m_index.end() ? nullptr : &m_nodes[it->second];
}

const TImageArray::Node* TImageArray::Find(int32_t Id) const
{
    return const_cast<TImageArray*>(this)->Find(Id);
}

void TImageArray::Put(int32_t Id, TBitmap& Bitmap)
{
    make_32bit(Bitmap);
    auto copy = std::make_unique<TBitmap>();
    copy->Assign(Bitmap);
    Put(Id, std::move(copy));
}

void TImageArray::Put(int32_t Id, std::unique_ptr<TBitmap> Bitmap)
{
    if (!Bitmap || Id == 0)
        return;
    make_32bit(*Bitmap);
    Node* node = Find(Id);
    // The empty first node takes the first store, later ids append. Growth may move the nodes but
    // not the bitmaps, so a pointer from Picture holds until its id is stored again or the array
    // is cleared.
    if (!node) {
        if (m_nodes.back().Id != 0)
            m_nodes.emplace_back();
        node = &m_nodes.back();
        node->Id = Id;
        m_index[Id] = m_nodes.size() - 1;
    }
    node->Picture = std::move(Bitmap);
}

bool TImageArray::Get(int32_t Id, TBitmap& Bitmap, TColor Background) const
{
    Bitmap.SetPixelFormat(pf32bit);
    const Node* node = Find(Id);
    if (!node || !node->Picture) {
        Bitmap.SetSize(30, 30);
        // TColor has red in its low byte where the pixel has blue, so the two ends are exchanged:
        // 0xF9EDD7 becomes 0xFFD7EDF9.
        uint32_t px =
            0xFF000000u | (Background & 0xFF) << 16 | (Background & 0xFF00) | (Background >> 16 & 0xFF);
        for (int y = 0; y < 30; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(Bitmap.ScanLine(y));
            std::fill(row, row + 30, px);
        }
        return false;
    }
    Bitmap.Assign(*node->Picture);
    Bitmap.SetPixelFormat(pf32bit);
    return true;
}

const TBitmap* TImageArray::Picture(int32_t Id) const
{
    const Node* node = Find(Id);
    return node ? node->Picture.get() : nullptr;
}

TBitmap* TImageArray::Picture(int32_t Id)
{
    Node* node = Find(Id);
    return node ? node->Picture.get() : nullptr;
}

bool TImageArray::Swap(int32_t A, int32_t B)
{
    Node* a = Find(A);
    Node* b = Find(B);
    if (a && b) {
        std::swap(a->Id, b->Id);
        std::swap(m_index[A], m_index[B]);
    }
    return false;
}

void TImageArray::Clear()
{
    m_nodes.resize(1);
    m_nodes.front() = Node();
    m_index.clear();
}

size_t TImageArray::Count() const
{
    return m_nodes.size() == 1 && m_nodes.front().Id == 0 ? 0 : m_nodes.size();
}
