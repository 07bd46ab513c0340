// The photo browser's store of its cell pictures, keyed by the cells' ids.
#pragma once

#include "Graphics.h"
#include "Types.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class TImageArray
{
public:
    TImageArray();

    // Stores a copy under Id, replacing an earlier one; the bitmap itself becomes 32-bit (opaque when it was
    // not 32-bit before).
    void Put(int32_t Id, TBitmap& Bitmap);
    // Stores the picture itself under Id (no copy; pixels it shares with others stay shared), made 32-bit
    // as above. A null picture stores nothing.
    void Put(int32_t Id, std::unique_ptr<TBitmap> Bitmap);
    // The stored copy, or, for an id never stored, a 30 x 30 picture of the background colour; either way
    // 32-bit and opaque where the store made it so. False for an unknown id.
    bool Get(int32_t Id, TBitmap& Bitmap, TColor Background = 0xFFFFFF) const;
    // The stored picture for drawing and in-place changes, without a copy; nil for an unknown id.
    const TBitmap* Picture(int32_t Id) const;
    TBitmap* Picture(int32_t Id);
    // Exchanges the ids of two stored copies; always False, as callers expect.
    bool Swap(int32_t A, int32_t B);
    void Clear();
    size_t Count() const;

private:
    struct Node
    {
        int32_t Id = 0;
        std::unique_ptr<TBitmap> Picture;
    };
    Node* Find(int32_t Id);
    const Node* Find(int32_t Id) const;
    // The first node always exists and stays empty (id 0) until the first store. Ids are unique among the
    // nodes (a store replaces, a swap exchanges), so the index finds what a search from the last node would.
    std::vector<Node> m_nodes;
    std::unordered_map<int32_t, size_t> m_index;
};
