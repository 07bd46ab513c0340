#include "VCL_ImageArray.h"

#include <algorithm>
#include <cstring>

TImageArray::TImageArray() : m_nodes(1) {}

TImageArray::Node* TImageArray::Find(int32_t Id)
{
    // Searched from the last node, so the newest copy of a repeated id wins.
    for (auto it = m_nodes.rbegin(); it != m_nodes.rend(); ++it)
        if (it->Id == Id)
            return &*it;
    return nullptr;
}

const TImageArray::Node* TImageArray::Find(int32_t Id) const
{
    return const_cast<TImageArray*>(this)->Find(Id);
}

void TImageArray::Put(int32_t Id, TBitmap& Bitmap)
{
    if (Bitmap.PixelFormat() != pf32bit) {
        Bitmap.SetPixelFormat(pf32bit);
        for (int y = 0; y < Bitmap.Height(); ++y) {
            uint8_t* row = Bitmap.ScanLine(y);
            for (int x = 0; x < Bitmap.Width(); ++x)
                row[4 * x + 3] = 255;
        }
    }
    Node* node = Find(Id);
    if (!node) {
        if (m_nodes.back().Id != 0)
            m_nodes.emplace_back();
        node = &m_nodes.back();
    }
    node->Id = Id;
    node->Width = Bitmap.Empty() ? 0 : Bitmap.Width();
    node->Height = Bitmap.Empty() ? 0 : Bitmap.Height();
    size_t row = size_t(node->Width) * 4;
    node->Pixels.assign(row * size_t(node->Height), 0);
    for (int y = 0; y < node->Height; ++y)
        std::memcpy(node->Pixels.data() + row * size_t(y), Bitmap.ScanLine(y), row);
}

bool TImageArray::Get(int32_t Id, TBitmap& Bitmap, TColor Background) const
{
    Bitmap.SetPixelFormat(pf32bit);
    const Node* node = Id == 0 ? nullptr : Find(Id);
    if (!node) {
        Bitmap.SetSize(30, 30);
        uint32_t px =
            0xFF000000u | (Background & 0xFF) << 16 | (Background & 0xFF00) | (Background >> 16 & 0xFF);
        for (int y = 0; y < 30; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(Bitmap.ScanLine(y));
            std::fill(row, row + 30, px);
        }
        return false;
    }
    Bitmap.SetSize(node->Width, node->Height);
    size_t row = size_t(node->Width) * 4;
    for (int y = 0; y < node->Height; ++y)
        std::memcpy(Bitmap.ScanLine(y), node->Pixels.data() + row * size_t(y), row);
    return true;
}

bool TImageArray::Swap(int32_t A, int32_t B)
{
    Node* a = Find(A);
    Node* b = Find(B);
    if (a && b && A != 0 && B != 0)
        std::swap(a->Id, b->Id);
    return false;
}

void TImageArray::Clear()
{
    m_nodes.resize(1);
    m_nodes.front() = Node();
}

size_t TImageArray::Count() const
{
    return m_nodes.size() == 1 && m_nodes.front().Id == 0 ? 0 : m_nodes.size();
}
