#include "Qvr_Codecs.h"

#include "ByteOrder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

const TQvrInvertRange Qvr_Invert_Ranges[6] = {
    {559, 174, 558}, {178, 161, 177}, {279, 161, 278}, {327, 209, 278}, {1486, 209, 278}, {1828, 209, 1827},
};

void Qvr_Invert_Block(void* Buffer, TQvrHeader Header, uint8_t Mode)
{
    if ((Mode != 1 && Mode != 2) || !Buffer || Header > qhV22)
        return;
    auto* b = static_cast<uint8_t*>(Buffer);
    const TQvrInvertRange& r = Qvr_Invert_Ranges[Header];
    for (int32_t i = r.First; i <= r.Last; ++i)
        b[i] = static_cast<uint8_t>(~b[i]);
}

void Qvr_Invert_Block(void* Buffer, int32_t Length, uint8_t Mode)
{
    if ((Mode != 1 && Mode != 2) || !Buffer || Length < Qvr_Image_Invert_Len)
        return;
    auto* b = static_cast<uint8_t*>(Buffer);
    for (int32_t i = 0; i < Qvr_Image_Invert_Len; ++i)
        b[i] = static_cast<uint8_t>(~b[i]);
}

// ---------------------------------------------------------------------------------------------------------
// Run-length coder

namespace {

using bytes::le16;
using bytes::put_le16;

} // namespace

int64_t Rle_Encode_Bound(int64_t N)
{
    if (N <= 0)
        return 0;
    // Per block: the length prefix, D, and at most as many bytes as the block's input.
    return N + 4 * ((N + Rle_Block_Max - 1) / Rle_Block_Max);
}

uint16_t Rle_Encode_Block(uint8_t* Src, uint8_t* Dst, uint16_t N)
{
    if (N > Rle_Block_Max)
        N = Rle_Block_Max;
    if (N == 0) {
        put_le16(Dst, 2);
        return 2;
    }
    // The sentinel differs from the last byte, so no run and no comparison reaches past it.
    Src[N] = static_cast<uint8_t>(Src[N - 1] + 1);
    static thread_local std::array<uint16_t, Rle_Block_Max / 5 + 1> table;
    uint32_t runs = 0;
    uint32_t out = 2;
    uint32_t i = 0;
    while (i < N) {
        const uint8_t v = Src[i];
        Dst[out++] = v;
        if (Src[i + 1] == v && Src[i + 2] == v && Src[i + 3] == v && Src[i + 4] == v) {
            table[runs++] = static_cast<uint16_t>(out);
            uint32_t j = i + 5;
            while (Src[j] == v)
                ++j;
            const uint32_t c = j - i - 1;
            if (c < 256) {
                Dst[out++] = static_cast<uint8_t>(c);
            } else {
                Dst[out++] = 0;
                put_le16(Dst + out, c);
                out += 2;
            }
            i = j;
        } else {
            ++i;
        }
    }
    put_le16(Dst, out);
    // The table follows the data in reverse order: the block's last entry belongs to its first run.
    for (uint32_t k = 0; k < runs; ++k)
        put_le16(Dst + out + 2 * k, table[runs - 1 - k]);
    return static_cast<uint16_t>(out + 2 * runs);
}

int32_t Rle_Decode_Block(const uint8_t* Block, uint8_t* Dst, uint16_t L, int64_t DstSize)
{
    if (!Block || L < 2)
        return -1;
    const uint32_t d = le16(Block);
    if (d < 2 || d > L || ((L - d) & 1) != 0)
        return -1;
    const uint32_t runs = (L - d) / 2;
    const int64_t room = std::min<int64_t>(std::max<int64_t>(DstSize, 0), INT32_MAX);
    int64_t out = 0;
    uint32_t pos = 2;
    for (uint32_t k = 0; k < runs; ++k) {
        const uint32_t e = le16(Block + L - 2 - 2 * k);
        if (e < pos + 1 || e >= d)
            return -1;
        const uint32_t lit = e - 1 - pos;
        uint32_t c = Block[e];
        uint32_t next = e + 1;
        if (c == 0) {
            if (e + 2 >= d)
                return -1;
            c = le16(Block + e + 1);
            next = e + 3;
        }
        if (out + lit + c + 1 > room)
            return -1;
        std::memcpy(Dst + out, Block + pos, lit);
        out += lit;
        std::memset(Dst + out, Block[e - 1], c + 1);
        out += c + 1;
        pos = next;
    }
    if (pos > d)
        return -1;
    const uint32_t rest = d - pos;
    if (out + rest > room)
        return -1;
    std::memcpy(Dst + out, Block + pos, rest);
    out += rest;
    return static_cast<int32_t>(out);
}

int32_t Rle_Encode(const uint8_t* Src, uint8_t* Dst, int32_t N, int64_t DstSize)
{
    if (N <= 0)
        return 0;
    if (!Src || !Dst || DstSize < Rle_Encode_Bound(N))
        return -1;
    std::vector<uint8_t> work(Rle_Work_Size);
    int64_t out = 0;
    for (int32_t at = 0; at < N; at += Rle_Block_Max) {
        const auto n = static_cast<uint16_t>(std::min<int32_t>(Rle_Block_Max, N - at));
        std::memcpy(work.data(), Src + at, n);
        const uint16_t len = Rle_Encode_Block(work.data(), Dst + out + 2, n);
        put_le16(Dst + out, len);
        out += 2 + len;
    }
    return out > INT32_MAX ? -1 : static_cast<int32_t>(out);
}

int32_t Rle_Decode(const uint8_t* Src, uint8_t* Dst, int32_t Total, int64_t DstSize)
{
    if (Total < 0 || (Total > 0 && !Src))
        return -1;
    int64_t out = 0;
    int64_t pos = 0;
    while (pos < Total) {
        if (pos + 2 > Total)
            return -1;
        const uint16_t len = le16(Src + pos);
        if (pos + 2 + len > Total)
            return -1;
        const int32_t got = Rle_Decode_Block(Src + pos + 2, Dst + out, len, DstSize - out);
        if (got < 0)
            return -1;
        out += got;
        pos += 2 + len;
    }
    return out > INT32_MAX ? -1 : static_cast<int32_t>(out);
}

// ---------------------------------------------------------------------------------------------------------
// LZHUF

namespace {

constexpr int N = 4096;
constexpr int F = 60;
constexpr int Threshold = 2;
constexpr int N_Char = 256 - Threshold + F; // 314
constexpr int T = N_Char * 2 - 1;           // 627
constexpr int R = T - 1;                    // 626
constexpr uint32_t Max_Freq = 0x8000;

// Upper six bits of a match position: code lengths and codes (left-aligned in a byte).
constexpr uint8_t p_len[64] = {
    3, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
};
constexpr uint8_t p_code[64] = {
    0x00, 0x20, 0x30, 0x40, 0x50, 0x58, 0x60, 0x68, 0x70, 0x78, 0x80, 0x88, 0x90, 0x94, 0x98, 0x9C,
    0xA0, 0xA4, 0xA8, 0xAC, 0xB0, 0xB4, 0xB8, 0xBC, 0xC0, 0xC2, 0xC4, 0xC6, 0xC8, 0xCA, 0xCC, 0xCE,
    0xD0, 0xD2, 0xD4, 0xD6, 0xD8, 0xDA, 0xDC, 0xDE, 0xE0, 0xE2, 0xE4, 0xE6, 0xE8, 0xEA, 0xEC, 0xEE,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
};

// The decoding tables are the inverse of the two above: for every leading byte, the six upper bits it
// starts and the length of their code.
struct DecodeTables
{
    uint8_t code[256];
    uint8_t len[256];
    constexpr DecodeTables() : code(), len()
    {
        for (int u = 0; u < 64; ++u) {
            const int span = 1 << (8 - p_len[u]);
            for (int b = 0; b < span; ++b) {
                code[p_code[u] + b] = static_cast<uint8_t>(u);
                len[p_code[u] + b] = p_len[u];
            }
        }
    }
};
constexpr DecodeTables d_tab;
static_assert(d_tab.code[0x1F] == 0 && d_tab.code[0x20] == 1 && d_tab.code[0xFF] == 63 &&
              d_tab.len[0xFF] == 8);

// The adaptive Huffman tree: leaves son[i] >= T, freq[T] a sentinel above every frequency. Node Dummy is
// outside the tree: counting it up never moves it (its right neighbour is the largest count), so the decoder
// may count it in place of the missing levels of a short code.
constexpr int Dummy = T + 9;
// One Dummy a level (d = 0..7), so that the counts of the levels a short code lacks do not wait for each
// other.
constexpr int dummy(int d)
{
    return Dummy + 2 * d;
}
struct Huff
{
    // After freq[T]: eight of the largest count, the Dummies, and the decoder's node above the root.
    uint32_t freq[T + 27];
    // A leaf's link is son = leaf(s); the slot after each leaf's parent link takes the write for the missing
    // right sibling of a leaf, which saves a branch when subtrees trade places.
    static constexpr int leaf(int s) { return T + 26 + 2 * s; }
    static constexpr int symbol(int64_t link) { return static_cast<int>(link - T - 26) >> 1; }
    int64_t prnt[T + 26 + 2 * N_Char];
    // Wide links: a walk adds to each and loads the next node without widening it first.
    int64_t son[T];

    void start()
    {
        for (int i = 0; i < N_Char; ++i) {
            freq[i] = 1;
            son[i] = leaf(i);
            prnt[leaf(i)] = i;
        }
        for (int i = 0, j = N_Char; j <= R; i += 2, ++j) {
            freq[j] = freq[i] + freq[i + 1];
            son[j] = i;
            prnt[i] = prnt[i + 1] = j;
        }
        freq[T] = 0xFFFF;
        std::fill(freq + T + 1, std::end(freq), UINT32_MAX);
        for (int d = 0; d <= 7; ++d)
            freq[dummy(d)] = 0;
        prnt[R] = 0;
    }

    // Halves the leaf frequencies and builds the tree again.
    void reconst()
    {
        int j = 0;
        for (int i = 0; i < T; ++i)
            if (son[i] >= T) {
                freq[j] = (freq[i] + 1) / 2;
                son[j] = son[i];
                ++j;
            }
        for (int i = 0, jj = N_Char; jj < T; i += 2, ++jj) {
            const uint32_t f = freq[jj] = freq[i] + freq[i + 1];
            int k = jj - 1;
            while (f < freq[k])
                --k;
            ++k;
            std::memmove(&freq[k + 1], &freq[k], sizeof(freq[0]) * static_cast<size_t>(jj - k));
            freq[k] = f;
            std::memmove(&son[k + 1], &son[k], sizeof(son[0]) * static_cast<size_t>(jj - k));
            son[k] = i;
        }
        for (int i = 0; i < T; ++i) {
            const int k = son[i];
            if (k >= T)
                prnt[k] = i;
            else
                prnt[k] = prnt[k + 1] = i;
        }
    }

    // The last node after c whose count is below k; the one after c is. The counts rise with the index up
    // to the sentinel freq[T], so the nodes below k are a run that starts after c, and eight counts at a time
    // tell how far it goes by how many of them are below k, without a branch per count (the runs of equal
    // counts are mostly short, and a search that branches on each count mispredicts at the end of nearly
    // every run). Plain loads rather than vector ones: those counts have often just been written one by one.
    // The eight counts after freq[T] are the largest there are, so a look past T counts none of them.
    int64_t last_below(int64_t c, uint32_t k) const
    {
        for (int64_t base = c;; base += 8) {
            int n = 0;
#pragma GCC unroll 8
            for (int q = 1; q <= 8; ++q)
                n += freq[base + q] < k;
            if (n != 8)
                return base + n;
        }
    }

    // Node c has just been counted up to k, above its right neighbour: it moves past the last node below k,
    // trading places (and subtrees) with it. Returns where it went. Node numbers are as wide as the links, so
    // that a count-up follows a parent link without widening it; the move is inlined into each count-up,
    // which a call's saved registers made about as slow again as the move itself.
    [[gnu::always_inline]] int64_t swap_up(int64_t c, uint32_t k)
    {
        const int64_t l = last_below(c, k);
        freq[c] = freq[l];
        freq[l] = k;
        const int64_t i = son[c];
        const int64_t j = son[l];
        prnt[i] = l;
        prnt[i + 1] = l;
        prnt[j] = c;
        prnt[j + 1] = c;
        son[l] = i;
        son[c] = j;
        return l;
    }

    // Counts up the nodes from c to the root.
    void update_from(int c)
    {
        do {
            const uint32_t k = ++freq[c];
            if (k > freq[c + 1])
                c = swap_up(c, k);
        } while ((c = prnt[c]) != 0);
    }

    void update(int c)
    {
        if (freq[R] == Max_Freq)
            reconst();
        update_from(prnt[leaf(c)]);
    }
};

// Writes bits most significant first through the I/O buffer into the output stream.
class BitWriter
{
public:
    explicit BitWriter(TStream& out) : m_out(out), m_buf(new uint8_t[TLZH::Io_Buffer_Size]) {}

    void put(int nbits, uint32_t value) // the low nbits of value
    {
        m_acc = (m_acc << nbits) | (value & ((1ull << nbits) - 1));
        m_n += nbits;
        while (m_n >= 8) {
            m_n -= 8;
            byte(static_cast<uint8_t>(m_acc >> m_n));
        }
    }
    void finish()
    {
        if (m_n > 0)
            byte(static_cast<uint8_t>(m_acc << (8 - m_n)));
        m_n = 0;
        flush();
    }
    bool ok() const { return m_ok; }
    int64_t written() const { return m_total; }

private:
    void byte(uint8_t b)
    {
        if (m_len + 1 > TLZH::Io_Flush_At)
            flush();
        m_buf[m_len++] = b;
        ++m_total;
    }
    void flush()
    {
        if (m_len > 0 && !m_out.WriteBuffer(m_buf.get(), m_len))
            m_ok = false;
        m_len = 0;
    }

    TStream& m_out;
    std::unique_ptr<uint8_t[]> m_buf;
    int32_t m_len = 0;
    uint64_t m_acc = 0;
    int m_n = 0;
    int64_t m_total = 0;
    bool m_ok = true;
};

// The match finder works on a linear copy of the input behind 4,096 blanks, which is the window the decoder
// sees (its ring starts filled with blanks). Strings that begin with a run of three or more equal bytes are
// matched against the recent ends of runs of that byte: the best candidate in a run is the one that leaves
// exactly as many equal bytes before the run's end. Every other position goes into a hash chain of three
// bytes, walked nearest first for at most Max_Chain candidates; runs stay out of the chains, so the chains
// hold only the positions that can match. Among equally long matches the nearest wins, as in the classic
// coder; the output depends only on the input.
struct Encoder
{
    static constexpr int Hash_Bits = 15;
    static constexpr int Max_Chain = 64;
    static constexpr int Run_Ends = 64; // recent run ends kept per byte value
    Huff huff;
    int32_t head[1 << Hash_Bits];
    int32_t prev[N];
    struct RunEnd
    {
        int32_t End, Len;
    };
    RunEnd runs[256][Run_Ends];
    uint8_t run_count[256];
    uint8_t run_next[256];
    int32_t cur_start = 0;

    static uint32_t hash3(const uint8_t* p)
    {
        const uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                           static_cast<uint32_t>(p[2]) << 16;
        return (v * 2654435761u) >> (32 - Hash_Bits);
    }

    // The common run of a and b, at most max bytes, eight at a time; both may be read 8 bytes past max.
    static int common(const uint8_t* a, const uint8_t* b, int max)
    {
        static_assert(std::endian::native == std::endian::little);
        int i = 0;
        while (i < max) {
            uint64_t x, y;
            std::memcpy(&x, a + i, 8);
            std::memcpy(&y, b + i, 8);
            if (const uint64_t d = x ^ y) {
                i += __builtin_ctzll(d) / 8;
                return i < max ? i : max;
            }
            i += 8;
        }
        return max;
    }

    // Positions are inserted in order; q is the next one.
    void insert(const uint8_t* buf, int32_t q)
    {
        if (q > 0 && buf[q] != buf[q - 1]) {
            const int32_t len = q - cur_start;
            if (len >= 3) {
                const uint8_t v = buf[q - 1];
                runs[v][run_next[v]] = RunEnd{q, len};
                run_next[v] = static_cast<uint8_t>((run_next[v] + 1) % Run_Ends);
                if (run_count[v] < Run_Ends)
                    ++run_count[v];
            }
            cur_start = q;
        }
        if (buf[q] == buf[q + 1] && buf[q] == buf[q + 2])
            return;
        const uint32_t h = hash3(buf + q);
        prev[q & (N - 1)] = head[h];
        head[h] = q;
    }

    // The longest match at pos (at most max bytes) and its distance; the nearest among equals.
    void find(const uint8_t* b, int32_t pos, int max, int& best, int& dist) const
    {
        best = 0;
        dist = 0;
        const uint8_t v = b[pos];
        int k = 1;
        while (k < max && b[pos + k] == v)
            ++k;
        if (k >= 3) {
            if (b[pos - 1] == v) {
                best = k;
                dist = 1;
            }
            if (best == max)
                return;
            for (int n = 0, at = run_next[v]; n < run_count[v]; ++n) {
                at = (at + Run_Ends - 1) % Run_Ends;
                const RunEnd& r = runs[v][at];
                const int32_t q = r.End - k;
                if (pos - q > N)
                    break;
                if (r.Len < k)
                    continue;
                const int l = k + common(b + r.End, b + pos + k, max - k);
                if (l > best) {
                    best = l;
                    dist = pos - q;
                    if (l == max)
                        return;
                }
            }
            return;
        }
        int chain = Max_Chain;
        for (int32_t cand = head[hash3(b + pos)]; cand >= 0 && pos - cand <= N && chain-- > 0;
             cand = prev[cand & (N - 1)]) {
            if (b[cand + best] != b[pos + best])
                continue;
            const int l = common(b + cand, b + pos, max);
            if (l > best) {
                best = l;
                dist = pos - cand;
                if (l == max)
                    return;
            }
        }
    }

    void encode_char(BitWriter& w, int c)
    {
        // Walk from the leaf to the root; the bit nearest the root is sent first. The code can be longer
        // than 16 bits in a skewed tree, so it is gathered in 32 bits.
        uint32_t bits = 0;
        int len = 0;
        int k = huff.prnt[Huff::leaf(c)];
        do {
            bits |= static_cast<uint32_t>(k & 1) << len;
            ++len;
        } while ((k = huff.prnt[k]) != R);
        w.put(len, bits);
        huff.update(c);
    }

    static void encode_position(BitWriter& w, int c)
    {
        const int i = c >> 6;
        w.put(p_len[i], static_cast<uint32_t>(p_code[i] >> (8 - p_len[i])));
        w.put(6, static_cast<uint32_t>(c & 0x3F));
    }

    void run(const uint8_t* in, int32_t size, BitWriter& w)
    {
        huff.start();
        std::fill(std::begin(head), std::end(head), -1);
        std::memset(run_count, 0, sizeof run_count);
        std::memset(run_next, 0, sizeof run_next);
        cur_start = 0;
        std::vector<uint8_t> buf(static_cast<size_t>(N) + static_cast<size_t>(size) + F + 16, 0);
        std::memset(buf.data(), ' ', N);
        std::memcpy(buf.data() + N, in, static_cast<size_t>(size));
        const uint8_t* b = buf.data();
        for (int32_t q = 0; q < N; ++q)
            insert(b, q);
        const int32_t end = N + size;
        int32_t pos = N;
        while (pos < end) {
            const int max = std::min<int32_t>(F, end - pos);
            int best = 0, dist = 0;
            if (max > Threshold)
                find(b, pos, max, best, dist);
            int advance = 1;
            if (best > Threshold) {
                encode_char(w, 255 - Threshold + best);
                encode_position(w, dist - 1);
                advance = best;
            } else {
                encode_char(w, b[pos]);
            }
            for (int k = 0; k < advance; ++k)
                insert(b, pos + k);
            pos += advance;
        }
        w.finish();
    }
};

// Reads bits most significant first through a 64-bit window, topped up eight bytes at a time; the last eight
// bytes are read from a copy followed by zeros (tail, kept by the caller so that the reader itself can live
// in registers), so bits taken past the end read as zeros (and mark the stream as truncated) without a read
// past the data.
class BitReader
{
public:
    using Tail = uint8_t[16];

    BitReader(const uint8_t* data, size_t size, Tail& tail)
        : m_data(data), m_size(size), m_tail_at(size > 8 ? size - 8 : 0), m_tail(tail)
    {
        std::memset(tail, 0, sizeof(Tail));
        if (size > 0)
            std::memcpy(tail, data + m_tail_at, size - m_tail_at);
    }

    // Tops the window up to at least 56 bits. The bits below the valid ones are zeros or the stream's next
    // bits, so or-ing the same bytes in again changes nothing.
    void fill()
    {
        const uint8_t* p =
            m_next < m_tail_at ? m_data + m_next : m_tail + (std::min(m_next, m_size) - m_tail_at);
        uint64_t v;
        std::memcpy(&v, p, 8);
        m_win |= __builtin_bswap64(v) >> m_have;
        m_next += static_cast<size_t>(63 - m_have) >> 3;
        m_have |= 56;
    }
    uint64_t window() const { return m_win; }
    int have() const { return m_have; }
    void skip(int n) // n <= have()
    {
        m_win = n >= 64 ? 0 : m_win << n;
        m_have -= n;
    }
    int bit()
    {
        if (m_have == 0)
            fill();
        const int b = static_cast<int>(m_win >> 63);
        skip(1);
        return b;
    }
    bool over() const
    {
        return m_next * 8 - static_cast<uint64_t>(m_have) > static_cast<uint64_t>(m_size) * 8;
    }

private:
    static_assert(std::endian::native == std::endian::little);
    const uint8_t* m_data;
    size_t m_size;
    size_t m_tail_at;
    const uint8_t* m_tail;
    uint64_t m_win = 0;
    int m_have = 0; // below 64 between calls
    size_t m_next = 0;
};

// The decoder finds the first Top bits of a code in a table made from the tree's top levels. Most updates
// leave those levels alone; one that moves a node there makes the table again below that node only.
struct Decoder
{
    static constexpr int Top = 7;
    // One code prefix of Top bits: the nodes it passes from the root to a leaf or to the node Top levels down
    // (last), then the Dummies of the levels below.
    struct Entry
    {
        uint16_t path[Top + 1];
        uint16_t last;
        uint8_t len;
    };

    Huff huff;
    Entry tab[1 << Top];
    // The nodes whose links the table was made from, with their depth and the code that leads to them. A
    // node that has moved down since keeps its mark until a check in refresh() drops it.
    uint8_t mark[T];
    uint8_t mdepth[T];
    uint16_t mcode[T];
    uint16_t walk[Top + 1];
    // The nodes the last code passed below its table entry's levels.
    uint16_t path[N_Char + 1];
    BitReader::Tail tail;

    // Fills the table below node pos, which code (d bits) leads to; walk[0..d-1] holds the nodes above it
    // and Dummies below it, which every call leaves as it found it, so that an entry is a copy of walk.
    void fill_from(int pos, int d, uint32_t code)
    {
        walk[d] = static_cast<uint16_t>(pos);
        const int s = static_cast<int>(huff.son[pos]);
        if (d == Top || s >= T) {
            Entry e{};
            std::memcpy(e.path, walk, sizeof e.path);
            e.last = static_cast<uint16_t>(pos);
            e.len = static_cast<uint8_t>(d);
            std::fill_n(tab + (code << (Top - d)), 1u << (Top - d), e);
        }
        if (d < Top) {
            mark[pos] = 1;
            mdepth[pos] = static_cast<uint8_t>(d);
            mcode[pos] = static_cast<uint16_t>(code);
            if (s < T) {
                fill_from(s, d + 1, code << 1);
                fill_from(s + 1, d + 1, (code << 1) | 1);
            }
        }
        walk[d] = static_cast<uint16_t>(dummy(d));
    }
    void rebuild()
    {
        std::memset(mark, 0, sizeof mark);
        for (int d = 0; d <= Top; ++d)
            walk[d] = static_cast<uint16_t>(dummy(d));
        fill_from(R, 0, 0);
    }
    // Node p has new links: if the table was made through it and it is still where the table saw it, the
    // table below it is made again. Few moves are of such a node (about one in sixteen on photo previews), so
    // only the test is inlined into the moves.
    void refresh(int p)
    {
        if (mark[p]) [[unlikely]]
            refresh_marked(p);
    }
    [[gnu::noinline]] void refresh_marked(int p)
    {
        // The table is right everywhere but below the nodes that have just traded places, and those keep
        // their own places: its first entry below p's code tells whether p is still there.
        const int d = mdepth[p];
        const uint32_t code = mcode[p];
        const Entry& e = tab[code << (Top - d)];
        if (e.path[d] == p) {
            for (int i = 0; i <= Top; ++i)
                walk[i] = i < d ? e.path[i] : static_cast<uint16_t>(dummy(i));
            fill_from(p, d, code);
        } else {
            mark[p] = 0;
        }
    }

    int decode_char(BitReader& in)
    {
        in.fill();
        uint64_t w = in.window();
        const Entry& e = tab[w >> (64 - Top)];
        int depth = e.len;
        int c = static_cast<int>(huff.son[e.last]);
        // Past the table the walk takes its bits from a local copy of the window. A code longer than the
        // window would go on bit by bit; none is, as a root count of at most Max_Freq keeps the tree less
        // than 25 levels deep (its counts grow at least as fast as Fibonacci numbers toward the root).
        w <<= depth;
        const int have = in.have();
        int used = depth;
        while (c < T && used < have) {
            c += static_cast<int>(w >> 63);
            path[++depth] = static_cast<uint16_t>(c);
            c = static_cast<int>(huff.son[c]);
            w <<= 1;
            ++used;
        }
        in.skip(used);
        while (c < T) {
            c += in.bit();
            path[++depth] = static_cast<uint16_t>(c);
            c = static_cast<int>(huff.son[c]);
        }
        c = Huff::symbol(c);
        update(e, c, depth);
        return c;
    }

    [[gnu::always_inline]] int64_t swap_up(int64_t c, uint32_t k)
    {
        const int64_t l = huff.swap_up(c, k);
        refresh(c);
        refresh(l);
        return l;
    }
    // The decoder's root has this parent, which is its own parent and never moves, so that a climb may count
    // past the root.
    static constexpr int Above = T + 25;
    void update_from(int64_t c)
    {
        do {
            const uint32_t k = ++huff.freq[c];
            if (k > huff.freq[c + 1])
                c = swap_up(c, k);
        } while ((c = huff.prnt[c]) != Above);
    }
    // Counts up from c, n levels: as many as there are to the root if the node that moved kept its depth, as
    // it mostly does. The count, unlike the root, is known before the climb, so a climb whose length was
    // mispredicted is caught early. A node that moved up counts Above in place of the levels it skipped; one
    // that moved down goes on to the root.
    void climb(int64_t c, int n)
    {
        for (; n > 0; --n) {
            const uint32_t k = ++huff.freq[c];
            if (k > huff.freq[c + 1])
                c = swap_up(c, k);
            c = huff.prnt[c];
        }
        if (c != Above) [[unlikely]]
            update_from(c);
    }

    // The classic update, which counts up the nodes from the leaf to the root, but guided by the walk just
    // made: until a node has to move, the way up is the way down, so the counts along it are read without
    // waiting for each parent link in turn. The table's levels are counted in a fixed number of steps
    // (a Dummy stands in for each level a short code lacks). Once a node moves, its new parents are followed.
    void update(const Entry& top, int symbol, int depth)
    {
        if (huff.freq[R] == Max_Freq) {
            huff.reconst();
            rebuild();
            update_from(huff.prnt[Huff::leaf(symbol)]);
            return;
        }
        for (int d = depth; d > Top; --d) {
            const int64_t c = path[d];
            const uint32_t k = ++huff.freq[c];
            if (k > huff.freq[c + 1])
                return climb(huff.prnt[swap_up(c, k)], d);
        }
#pragma GCC unroll 8
        for (int d = Top; d > 0; --d) {
            const int64_t c = top.path[d];
            const uint32_t k = ++huff.freq[c];
            if (k > huff.freq[c + 1]) [[unlikely]] {
                // The move may change top, which is not read again.
                return climb(huff.prnt[swap_up(c, k)], d);
            }
        }
        ++huff.freq[R]; // the root never moves
    }

    static int decode_position(BitReader& in)
    {
        // The character's code seldom leaves fewer than the position's 14 bits at most in the window.
        if (in.have() < 14) [[unlikely]]
            in.fill();
        const uint64_t w = in.window();
        const uint32_t i = static_cast<uint32_t>(w >> 56);
        const int len = d_tab.len[i];
        const uint32_t low = static_cast<uint32_t>(w >> (58 - len)) & 0x3F;
        in.skip(len + 6);
        return static_cast<int>((static_cast<uint32_t>(d_tab.code[i]) << 6) | low);
    }

    // Decodes size bytes from code. The output is its own
    // window: a match copies from the bytes already written, and from blanks where it reaches before the
    // first byte (the ring of the classic decoder starts filled with blanks).
    bool run(const uint8_t* code, size_t code_size, uint8_t* out, int32_t size)
    {
        // A local reader: the compiler cannot keep one in registers that the output bytes might alias.
        BitReader in(code, code_size, tail);
        huff.start();
        huff.prnt[R] = Above;
        huff.prnt[Above] = Above;
        huff.freq[Above] = 0;
        rebuild();
        int32_t count = 0;
        while (count < size) {
            const int c = decode_char(in);
            if (c < 256) {
                out[count++] = static_cast<uint8_t>(c);
                continue;
            }
            const int32_t d = decode_position(in) + 1;
            const int j = c - 255 + Threshold;
            if (j > size - count)
                return false; // a match past the recorded size: the stream is damaged
            uint8_t* to = out + count;
            if (count >= d && size - count >= 64) {
                // Whole words at a time; the last may run past the match into bytes written later.
                const uint8_t* from = to - d;
                if (d >= 64) {
                    std::memcpy(to, from, 64);
                } else if (d >= 8) {
                    for (int k = 0; k < j; k += 8)
                        std::memcpy(to + k, from + k, 8);
                } else if (d == 1) {
                    std::memset(to, *from, 64);
                } else {
                    for (int k = 0; k < j; ++k)
                        to[k] = from[k];
                }
                count += j;
                continue;
            }
            int k = 0;
            for (; k < j && count - d < 0; ++k, ++count)
                out[count] = ' ';
            const uint8_t* from = out + count - d;
            for (; k < j; ++k)
                out[count++] = *from++;
        }
        return !in.over();
    }
};

template <class T> std::unique_ptr<T> tables()
{
    try {
        return std::make_unique<T>();
    } catch (const std::bad_alloc&) {
        throw ElzhException("LZH : Cannot get memory for dictionary tables");
    }
}

} // namespace

int32_t TLZH::Compress(int32_t Size)
{
    if (Size <= 0)
        return 0;
    if (!InStream)
        throw ELzrw1Exception("LZH (de)compression : Failed to initialize input stream !");
    if (!OutStream)
        throw ELzrw1Exception("LZH (de)compression : Failed to initialize output stream !");
    std::vector<uint8_t> in;
    try {
        in.resize(static_cast<size_t>(Size));
    } catch (const std::bad_alloc&) {
        throw ELzrw1Exception("LZH (de)compression : Failed to get memory for I/O buffers !");
    }
    if (!InStream->ReadBuffer(in.data(), Size))
        return -1;
    BytesRead += Size;
    uint8_t head[4];
    std::memcpy(head, &Size, 4);
    if (!OutStream->WriteBuffer(head, 4))
        return -1;
    auto enc = tables<Encoder>();
    BitWriter w(*OutStream);
    enc->run(in.data(), Size, w);
    if (!w.ok())
        return -1;
    const int64_t total = 4 + w.written();
    BytesWritten += total;
    return total > INT32_MAX ? -1 : static_cast<int32_t>(total);
}

int32_t TLZH::Decompress(int32_t MaxSize)
{
    if (!InStream)
        throw ELzrw1Exception("LZH (de)compression : Failed to initialize input stream !");
    if (!OutStream)
        throw ELzrw1Exception("LZH (de)compression : Failed to initialize output stream !");
    int32_t size = 0;
    // Compress writes nothing for an empty input, so an empty input decodes to nothing.
    if (InStream->Size() - InStream->Position() <= 0)
        return 0;
    if (!InStream->ReadBuffer(&size, 4))
        return -1;
    if (size < 0 || size > MaxSize)
        return -1;
    const int64_t left = InStream->Size() - InStream->Position();
    // Every symbol takes at least one bit and yields at most six bytes per bit (a 60-byte match in ten
    // bits), so a head larger than that is a damaged stream; checked before the output is allocated.
    if (left < 0 || static_cast<int64_t>(size) > left * 48)
        return -1;
    // A memory stream's code is decoded where it lies; any other is read into a copy first.
    const uint8_t* code = nullptr;
    std::vector<uint8_t> copy;
    auto* src = dynamic_cast<TMemoryStream*>(InStream);
    if (src && src != OutStream) {
        code = src->Memory() + src->Position();
        src->Seek(0, soEnd);
    } else {
        try {
            copy.resize(static_cast<size_t>(left));
        } catch (const std::bad_alloc&) {
            throw ELzrw1Exception("LZH (de)compression : Failed to get memory for I/O buffers !");
        }
        if (left > 0 && !InStream->ReadBuffer(copy.data(), left))
            return -1;
        code = copy.data();
    }
    BytesRead += 4 + left;
    if (size == 0)
        return 0;
    auto dec = tables<Decoder>();
    const auto code_size = static_cast<size_t>(left);
    // Appending to a memory stream: decode in place rather than through a copy.
    auto* mem = dynamic_cast<TMemoryStream*>(OutStream);
    const int64_t at = OutStream->Position();
    if (mem && at == mem->Size()) {
        bool sized = false;
        try {
            sized = mem->SetSize(at + size);
        } catch (const std::bad_alloc&) {
        }
        if (!sized)
            throw ELzrw1Exception("LZH (de)compression : Failed to get memory for I/O buffers !");
        if (!dec->run(code, code_size, mem->Memory() + at, size)) {
            mem->SetSize(at);
            return -1;
        }
        mem->Seek(at + size, soBeginning);
    } else {
        std::vector<uint8_t> out;
        try {
            out.resize(static_cast<size_t>(size));
        } catch (const std::bad_alloc&) {
            throw ELzrw1Exception("LZH (de)compression : Failed to get memory for I/O buffers !");
        }
        if (!dec->run(code, code_size, out.data(), size) || !OutStream->WriteBuffer(out.data(), size))
            return -1;
    }
    BytesWritten += size;
    return size;
}
