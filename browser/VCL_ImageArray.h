// Keyed copies of the photo browser's cell pictures.
#pragma once

#include "Graphics.h"
#include "Types.h"

#include <cstdint>
#include <vector>

class TImageArray
{
public:
    TImageArray();

    // Stores a copy under Id, replacing an earlier one; the bitmap itself becomes 32-bit (opaque when it was
    // not 32-bit before).
    void Put(int32_t Id, TBitmap& Bitmap);
    // The stored copy, or, for an id never stored, a 30 x 30 picture of the background colour; either way
    // 32-bit and opaque where the store made it so. False for an unknown id.
    bool Get(int32_t Id, TBitmap& Bitmap, TColor Background = 0xFFFFFF) const;
    // Exchanges the ids of two stored copies; always False, as callers expect.
    bool Swap(int32_t A, int32_t B);
    void Clear();
    size_t Count() const;

private:
    struct Node
    {
        int32_t Id = 0;
        int32_t Width = 0, Height = 0;
        std::vector<uint8_t> Pixels; // 32-bit rows in the bitmap's memory order
    };
    Node* Find(int32_t Id);
    const Node* Find(int32_t Id) const;
    // The first node always exists and stays empty (id 0) until the first store.
    std::vector<Node> m_nodes;
};
