// Lossless quarter and half turns on the DCT coefficients, with every APPn and COM marker of the source kept.
//
// Blocks move between the source's and the destination's coefficient arrays; inside a block a turn is a
// transposition and/or a mirror, and mirroring a block in the DCT domain negates its odd frequencies along
// the mirrored axis. Blocks of a partial MCU at the edge that a mirror would move cannot be mirrored (the
// padding would come into view); they keep their place and are only transposed where the turn transposes.
#include "FileInfo.h"
#include "VCL_JpegTurbo.h"
#include "VCL_JpegTurbo_Lib.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace jpgx;

namespace {

enum Turn
{
    kLeft = 0,
    kRight = 1,
    kHalf = 2
};

struct Pair
{
    jpeg_decompress_struct d;
    jpeg_compress_struct c;
    ErrorMgr em_d, em_c;
    Source src;
    Dest dst;
    bool d_made = false, c_made = false;
    Pair()
    {
        std::memset(&d, 0, sizeof d);
        std::memset(&c, 0, sizeof c);
    }
    ~Pair()
    {
        if (c_made)
            jpeg_destroy_compress(&c);
        if (d_made)
            jpeg_destroy_decompress(&d);
    }
};

JDIMENSION Round_Up(JDIMENSION v, int m)
{
    return (v + JDIMENSION(m) - 1) / JDIMENSION(m) * JDIMENSION(m);
}

void Block_Turn(const JCOEF* s, JCOEF* d, Turn t, bool mirror_h, bool mirror_v)
{
    for (int r = 0; r < DCTSIZE; ++r)
        for (int c = 0; c < DCTSIZE; ++c) {
            JCOEF v;
            if (t == kHalf) {
                v = s[r * DCTSIZE + c];
                if ((mirror_h && (c & 1)) != (mirror_v && (r & 1)))
                    v = JCOEF(-v);
            } else {
                v = s[c * DCTSIZE + r]; // transposed
                // a quarter turn right mirrors the transposed block horizontally, left vertically
                if ((t == kRight && mirror_h && (c & 1)) || (t == kLeft && mirror_v && (r & 1)))
                    v = JCOEF(-v);
            }
            d[r * DCTSIZE + c] = v;
        }
}

} // namespace

bool Jpg_Transform_Stream(TMemoryStream& Src, TStream& Dst, int32_t Kind)
{
    if (Kind < 0 || Kind > 2)
        return false;
    if (!Jpg_Load_Library())
        return false;
    Clear_Error();
    const Turn turn = Turn(Kind);
    const bool quarter = turn != kHalf;
    Src.SetPosition(0);
    if (Dst.Seek(0, soBeginning) != 0)
        return false;

    Pair p;
    Install_Errors(p.em_d);
    Install_Errors(p.em_c);
    p.em_d.stop_on_warning = true;
    p.em_c.stop_on_warning = true;
    p.d.err = &p.em_d.pub;
    p.c.err = &p.em_c.pub;
    jpeg_decompress_struct* d = &p.d;
    jpeg_compress_struct* c = &p.c;
    j_common_ptr dc = reinterpret_cast<j_common_ptr>(d);

    if (!Lib_Call(p.em_d, [&] { jpeg_CreateDecompress(d, JPEG_LIB_VERSION, sizeof(*d)); }))
        return false;
    p.d_made = true;
    Limit_Memory(dc);
    Attach_Source(d, p.src, Src);
    if (!Lib_Call(p.em_c, [&] { jpeg_CreateCompress(c, JPEG_LIB_VERSION, sizeof(*c)); }))
        return false;
    p.c_made = true;
    Limit_Memory(reinterpret_cast<j_common_ptr>(c));

    // The destination arrays are requested from the source object before its arrays are realised, so that
    // one memory limit covers both.
    std::vector<jvirt_barray_ptr> out_arrays;
    jvirt_barray_ptr* in_arrays = nullptr;
    bool ok = Lib_Call(p.em_d, [&] {
        jpeg_save_markers(d, JPEG_COM, 0xFFFF);
        for (int m = 0; m < 16; ++m)
            jpeg_save_markers(d, JPEG_APP0 + m, 0xFFFF);
        jpeg_read_header(d, TRUE);
    });
    if (!ok || Jpg_Last_Error.Code != 0)
        return false;
    out_arrays.resize(size_t(d->num_components));
    ok = Lib_Call(p.em_d, [&] {
        for (int ci = 0; ci < d->num_components; ++ci) {
            const jpeg_component_info* k = &d->comp_info[ci];
            JDIMENSION w = Round_Up(k->width_in_blocks, k->h_samp_factor);
            JDIMENSION h = Round_Up(k->height_in_blocks, k->v_samp_factor);
            // a quarter turn exchanges the extents and the sampling factors
            out_arrays[size_t(ci)] =
                (*d->mem->request_virt_barray)(dc, JPOOL_IMAGE, FALSE, quarter ? h : w, quarter ? w : h,
                                               JDIMENSION(quarter ? k->h_samp_factor : k->v_samp_factor));
        }
        in_arrays = jpeg_read_coefficients(d);
    });
    if (!ok || !in_arrays || Jpg_Last_Error.Code != 0)
        return false;

    // Row pointers of every array. The working-memory limit makes the library fail rather than page, so all
    // arrays live in memory and the pointers stay valid; the vectors are sized out here because a library
    // error leaves the lambda without running destructors.
    const int ncomp = d->num_components;
    std::vector<std::vector<JBLOCKROW>> in_rows(static_cast<size_t>(ncomp)),
        out_rows(static_cast<size_t>(ncomp));
    for (int ci = 0; ci < ncomp; ++ci) {
        const jpeg_component_info* k = &d->comp_info[ci];
        const JDIMENSION sw = Round_Up(k->width_in_blocks, k->h_samp_factor);
        const JDIMENSION sh = Round_Up(k->height_in_blocks, k->v_samp_factor);
        in_rows[size_t(ci)].resize(sh);
        out_rows[size_t(ci)].resize(quarter ? sw : sh);
    }
    ok = Lib_Call(p.em_d, [&] {
        for (int ci = 0; ci < ncomp; ++ci) {
            std::vector<JBLOCKROW>& in = in_rows[size_t(ci)];
            std::vector<JBLOCKROW>& out = out_rows[size_t(ci)];
            for (size_t r = 0; r < in.size(); ++r)
                in[r] = (*d->mem->access_virt_barray)(dc, in_arrays[ci], JDIMENSION(r), 1, FALSE)[0];
            for (size_t r = 0; r < out.size(); ++r)
                out[r] = (*d->mem->access_virt_barray)(dc, out_arrays[size_t(ci)], JDIMENSION(r), 1, TRUE)[0];
        }
    });
    if (!ok)
        return false;

    // Move the blocks.
    {
        const int max_h = d->max_h_samp_factor, max_v = d->max_v_samp_factor;
        // whole MCUs along the source's width and height; blocks beyond them cannot be mirrored
        const JDIMENSION mcu_cols = d->image_width / JDIMENSION(max_h * DCTSIZE);
        const JDIMENSION mcu_rows = d->image_height / JDIMENSION(max_v * DCTSIZE);
        for (int ci = 0; ci < ncomp; ++ci) {
            const jpeg_component_info* k = &d->comp_info[ci];
            const JDIMENSION sw = Round_Up(k->width_in_blocks, k->h_samp_factor);
            const JDIMENSION sh = Round_Up(k->height_in_blocks, k->v_samp_factor);
            const JDIMENSION full_w = mcu_cols * JDIMENSION(k->h_samp_factor); // mirrorable source columns
            const JDIMENSION full_h = mcu_rows * JDIMENSION(k->v_samp_factor); // mirrorable source rows
            const std::vector<JBLOCKROW>& in = in_rows[size_t(ci)];
            const std::vector<JBLOCKROW>& out = out_rows[size_t(ci)];
            const JDIMENSION dw = quarter ? sh : sw, dh = quarter ? sw : sh;
            for (JDIMENSION by = 0; by < dh; ++by)
                for (JDIMENSION bx = 0; bx < dw; ++bx) {
                    JDIMENSION sx, sy;
                    bool mh = false, mv = false;
                    switch (turn) {
                    case kRight: // destination column bx comes from source row full_h-1-bx
                        sx = by;
                        mh = bx < full_h;
                        sy = mh ? full_h - 1 - bx : bx;
                        break;
                    case kLeft: // destination row by comes from source column full_w-1-by
                        sy = bx;
                        mv = by < full_w;
                        sx = mv ? full_w - 1 - by : by;
                        break;
                    default:
                        mh = bx < full_w;
                        mv = by < full_h;
                        sx = mh ? full_w - 1 - bx : bx;
                        sy = mv ? full_h - 1 - by : by;
                        break;
                    }
                    Block_Turn(in[sy][sx], out[by][bx], turn, mh, mv);
                }
        }
    }

    Attach_Dest(c, p.dst, Dst);
    ok = Lib_Call(p.em_c, [&] {
        jpeg_copy_critical_parameters(d, c);
        if (quarter) {
            std::swap(c->image_width, c->image_height);
            for (int ci = 0; ci < c->num_components; ++ci) {
                jpeg_component_info* k = &c->comp_info[ci];
                std::swap(k->h_samp_factor, k->v_samp_factor);
            }
            for (int q = 0; q < NUM_QUANT_TBLS; ++q) {
                JQUANT_TBL* t = c->quant_tbl_ptrs[q];
                if (!t)
                    continue;
                for (int r = 0; r < DCTSIZE; ++r)
                    for (int k = r + 1; k < DCTSIZE; ++k)
                        std::swap(t->quantval[r * DCTSIZE + k], t->quantval[k * DCTSIZE + r]);
            }
        }
        jpeg_write_coefficients(c, out_arrays.data());
        for (jpeg_saved_marker_ptr m = d->marker_list; m; m = m->next) {
            const bool jfif =
                m->marker == JPEG_APP0 && m->data_length >= 5 && std::memcmp(m->data, "JFIF\0", 5) == 0;
            const bool adobe =
                m->marker == JPEG_APP0 + 14 && m->data_length >= 5 && std::memcmp(m->data, "Adobe", 5) == 0;
            if ((jfif && c->write_JFIF_header) || (adobe && c->write_Adobe_marker))
                continue;
            jpeg_write_marker(c, m->marker, m->data, m->data_length);
        }
        jpeg_finish_compress(c);
    });
    if (!ok || Jpg_Last_Error.Code != 0)
        return false;
    Lib_Call(p.em_d, [&] { jpeg_finish_decompress(d); });
    Clear_Error();
    int64_t end = Dst.Position();
    if (end >= 0 && Dst.Size() > end)
        Dst.SetSize(end);
    return true;
}

bool Jpg_Rotate_File(const String& SrcFile, const String& DstFile, int32_t Kind)
{
    // By the name's bytes: a photo whose name is not UTF-8 turns like any other.
    FileStat st;
    if (!GetFileStat(SrcFile, st) || !st.IsRegular || st.Size > Jpg_Max_Transform_File)
        return false;
    TMemoryStream src;
    if (!src.LoadFromFile(SrcFile))
        return false;
    // Written beside the destination and renamed over it, so a failed turn never destroys the photo (the
    // destination is often the source itself).
    const String part = DstFile + ".part";
    bool ok;
    {
        TFileStream dst(part, fmCreate);
        if (!dst.IsOpen())
            return false;
        ok = Jpg_Transform_Stream(src, dst, Kind);
    }
    if (ok && std::rename(part.c_str(), DstFile.c_str()) == 0)
        return true;
    std::remove(part.c_str());
    return false;
}
