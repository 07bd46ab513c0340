// The byte-level codecs of the document file's sections: the inversion of fixed byte ranges (headers and the
// start of every embedded image), the block run-length coder and the LZHUF coder. They work on memory and
// know nothing about the records they carry.
//
// The decoders check every offset, count and length against the buffers they were given: a truncated or
// damaged section gives a failure result (-1), never a read or write outside the buffers.
#pragma once

#include "Classes.h"

#include <cstdint>
#include <stdexcept>
#include <string>

// Header layouts of the file versions, each with its inverted range (inclusive offsets).
enum TQvrHeader : uint8_t
{
    qhV06, // 559 bytes, 174..558
    qhV08, // 178 bytes, 161..177
    qhV10, // 279 bytes, 161..278
    qhV12, // v1.2 to v1.6: 327 bytes, 209..278
    qhV18, // v1.8 and v2.0: 1,486 bytes, 209..278
    qhV22  // v2.2 to v3.1: 1,828 bytes, 209..1,827
};
struct TQvrInvertRange
{
    int32_t Size, First, Last;
};
extern const TQvrInvertRange Qvr_Invert_Ranges[6];
constexpr int32_t Qvr_Image_Invert_Len = 300;

// Mode 1 (before writing) and 2 (after reading) invert the header's range; other modes change nothing.
// The buffer holds at least the header's size.
void Qvr_Invert_Block(void* Buffer, TQvrHeader Header, uint8_t Mode);
// An embedded image block: its first 300 bytes, only when it is at least 300 bytes long.
void Qvr_Invert_Block(void* Buffer, int32_t Length, uint8_t Mode);

// Run-length coding. One block codes at most 65,530 input bytes.
constexpr int32_t Rle_Block_Max = 65530;
constexpr int32_t Rle_Work_Size = 65535;
// The largest stream Rle_Encode can write for N input bytes.
int64_t Rle_Encode_Bound(int64_t N);
// Codes N bytes of Src (N <= 65,530) into one block at Dst and returns the block length (at most N + 2).
// Src must have one spare byte after the N bytes: the coder writes a sentinel there.
uint16_t Rle_Encode_Block(uint8_t* Src, uint8_t* Dst, uint16_t N);
// Decodes one block of length L into Dst (DstSize bytes of room); the bytes produced, -1 for a damaged
// block or one that would overflow Dst.
int32_t Rle_Decode_Block(const uint8_t* Block, uint8_t* Dst, uint16_t L, int64_t DstSize);
// Codes N bytes as a stream of length-prefixed blocks; the bytes written (0 for an empty input), -1 when
// DstSize is smaller than Rle_Encode_Bound(N).
int32_t Rle_Encode(const uint8_t* Src, uint8_t* Dst, int32_t N, int64_t DstSize);
// Decodes Total bytes of stream; the bytes produced, -1 for a truncated or damaged stream or an output
// larger than DstSize.
int32_t Rle_Decode(const uint8_t* Src, uint8_t* Dst, int32_t Total, int64_t DstSize);

class ElzhException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
class ELzrw1Exception : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// LZHUF (LZSS with adaptive Huffman coding of characters and match lengths): a ring of 4,096 bytes filled
// with blanks and started at 4,036, look-ahead 60, matches of 3..60 bytes, 314 symbols, a tree of 627 nodes
// rebuilt when the root frequency reaches $8000, positions by the standard tables; bits most significant
// first, the last byte padded with zeros. The stream is an Int32 of the uncompressed size and the code.
class TLZH
{
public:
    TStream* InStream = nullptr;  // positioned by the caller
    TStream* OutStream = nullptr; // written from its position
    int64_t BytesRead = 0;
    int64_t BytesWritten = 0;

    // Writes Size as the head, codes Size bytes of InStream; the bytes written (4 + code). Size 0 (or less)
    // writes nothing and returns 0; -1 when InStream holds fewer than Size bytes.
    int32_t Compress(int32_t Size);
    // Reads the head and decodes that many bytes into OutStream; the bytes produced, -1 for a head
    // outside 0..MaxSize or a code stream that ends too early. The code is read to the end of InStream.
    // An empty input (what Compress writes for no bytes) is a success of 0 bytes.
    int32_t Decompress(int32_t MaxSize = 256 << 20);

    static constexpr int32_t Io_Buffer_Size = 32784;
    static constexpr int32_t Io_Flush_At = 32768;
};
