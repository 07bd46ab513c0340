// Documents and files for the document-file tests and the reader corpus: a document with photos in the
// store, and hand-built files of the older versions.
#pragma once

#include "Qvr_File.h"
#include "Qvr_File_Private.h"
#include "VCL_DivIvivad_Base.h"
#include "VCL_JpegTurbo.h"
#include "VCL_ObjFileDB.h"

#include <cstring>
#include <string>
#include <vector>

namespace qvr_test {

// The seed shifts the colour pattern so that different pages get different pictures. Sums wrap at
// 256: with seed 0, x = 90 gives 270, stored as 14.
inline std::vector<uint8_t> jpeg_bytes(int w, int h, uint8_t seed)
{
    TBitmap b;
    b.SetPixelFormat(pf32bit);
    b.SetSize(w, h);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = b.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            row[x * 4] = static_cast<uint8_t>(x * 3 + seed);
            row[x * 4 + 1] = static_cast<uint8_t>(y * 5 + seed);
            row[x * 4 + 2] = static_cast<uint8_t>((x ^ y) + seed);
            row[x * 4 + 3] = 255;
        }
    }
    TMemoryStream s;
    Jpg_Encode(b, s, 90);
    return s.Bytes();
}

// A document of Pages pages, each with a text, a shape and a photo window whose image sits in the store.
inline void make_doc(TPxDoc& doc, TObjFileDB& store, int pages, int photo_side = 64)
{
    // Document and store are emptied first, so a test can refill the same pair in a loop. The page
    // count is not checked here and must fit doc.Pages.
    Doc_Init(doc);
    store.Clear();
    doc.Info.PageCount = pages;
    doc.Info.Author.Set("Tester");
    doc.Info.Product.ProductName.Set("Photo book 8x8");
    doc.Info.Vendor.VendorName.Set("Demo shop");
    for (int p = 0; p < pages; ++p) {
        TPxPage& page = doc.Pages[p];
        page.Name.Set("Page " + std::to_string(p + 1));
        page.Attr = p == 0 ? ppaCoverDouble : ppaPageSingle;
        page.ObjCount = 3;
        for (int i = 0; i < 3; ++i) {
            TPxObj& o = page.Objs[i];
            o.Visible = 1;
            o.Layer = i;
            o.Pts.Count = 4;
            // Corner 0 stays as Doc_Init left it. The width grows with the page, 2 on the first
            // and 5 on the fourth, so pages can be told apart by geometry.
            o.Pts.Pt[1] = TFloatPoint{2.0f + p, 0};
            o.Pts.Pt[2] = TFloatPoint{2.0f + p, 1.5f};
            o.Pts.Pt[3] = TFloatPoint{0, 1.5f};
        }
        page.Objs[0].Attr = paText;
        const std::u16string t = u"우리 가족 " + std::u16string(1, char16_t(u'A' + p % 26));
        // Len counts UTF-16 units while the copy below counts bytes: six units of fixed text and
        // one letter make 7 units, 14 bytes. No terminator is copied.
        page.Objs[0].Text.Len = static_cast<uint16_t>(t.size());
        std::memcpy(page.Objs[0].Text.Text, t.data(), t.size() * 2);
        page.Objs[1].Attr = paPoly4;
        page.Objs[2].Attr = paImgS;
        TMemoryStream frame(jpeg_bytes(photo_side, photo_side, static_cast<uint8_t>(p * 7)));
        // The id is worked out before the picture is added and must be the one given to both the
        // store and the photo window, as it is their only link.
        const int32_t id = static_cast<int32_t>(store.Counter()) + 1;
        store.Add_Raw(id, "photo" + std::to_string(p) + ".jpg", fmtJpg, &frame, nullptr);
        page.Objs[2].PiPs[0].ImgID = id;
        page.Objs[2].PiPs[0].DimWH = TFloatPoint{float(photo_side), float(photo_side)};
    }
}

// The bitmap body of a w x h white picture, uncoded.
inline void put_body(std::vector<uint8_t>& f, int w, int h)
{
    auto i32 = [&](int32_t v) {
        const auto* b = reinterpret_cast<const uint8_t*>(&v);
        f.insert(f.end(), b, b + 4);
    };
    i32(w);
    i32(h);
    // Byte length of the picture that follows: a 54-byte header and four bytes a pixel, so 4 x 3
    // gives 102. Rows of 32-bit pixels need no padding.
    i32(w * h * 4 + 54);
    std::vector<uint8_t> img(54 + w * h * 4, 0xFF);
    // The 0xFF fill makes the pixels white; the header is cleared and only the fields below are
    // set. They lie at unaligned offsets, hence memcpy.
    std::memset(img.data(), 0, 54);
    img[0] = 'B';
    img[1] = 'M';
    const int32_t v40 = 40, ww = w, hh = h;
    std::memcpy(&img[14], &v40, 4);
    std::memcpy(&img[18], &ww, 4);
    std::memcpy(&img[22], &hh, 4);
    img[26] = 1;
    img[28] = 32;
    f.insert(f.end(), img.begin(), img.end());
}

inline void put32(std::vector<uint8_t>& f, int32_t v)
{
    const auto* b = reinterpret_cast<const uint8_t*>(&v);
    f.insert(f.end(), b, b + 4);
}

// A file of the version with the given page records and one image section, uncompressed; the session
// carries "Old Author".
inline std::vector<uint8_t> old_file(TDocVersion v, const std::vector<std::vector<uint8_t>>& records,
                                     const std::vector<uint8_t>& image = {})
{
    // The layout supplies the size and field offsets for the version. A negative offset means that
    // the header has no such field, so Kind, Product and Session are tested before use.
    const qvr::HeaderLayout* L = qvr::Header_Layout(v);
    std::vector<uint8_t> f(static_cast<size_t>(L->Size), 0);
    std::memcpy(f.data(), Qvr_Versions[v - 1].Magic, 4);
    const int32_t pages = static_cast<int32_t>(records.size()), images = image.empty() ? 0 : 1;
    std::memcpy(&f[L->Pages], &pages, 4);
    std::memcpy(&f[L->Images], &images, 4);
    f[L->Compression] = 0;
    std::vector<uint8_t> session(389, 0);
    // Strings here carry a length byte in front: 10 for "Old Author", and likewise 4 for "C100"
    // below.
    session[0] = 10;
    std::memcpy(&session[1], "Old Author", 10);
    if (L->Kind >= 0) {
        f[L->Kind] = 6;
        f[L->Code] = 4;
        std::memcpy(&f[L->Code + 1], "C100", 4);
        const int32_t w = 12, h = 9;
        std::memcpy(&f[L->Width], &w, 4);
        std::memcpy(&f[L->Height], &h, 4);
        f[L->Unit] = 0;
    }
    if (L->Product >= 0) {
        TPxProduct p{};
        p.ProductKind = 17;
        p.ProductName.Set("Card");
        std::memcpy(&f[L->Product], &p, sizeof(p));
    }
    if (L->Session >= 0)
        std::memcpy(&f[L->Session], session.data(), 385);
    // Inversion works in place on the finished header, so every header field has to be written
    // before this call. The sections appended afterwards are outside it.
    Qvr_Invert_Block(f.data(), L->Invert, 1);
    if (L->SessionSize > 0) {
        put32(f, Qvr_Marker_Session);
        put32(f, L->SessionSize);
        f.insert(f.end(), session.begin(), session.begin() + L->SessionSize);
        put32(f, Qvr_Marker_Thumbnail);
        // The length covers the three Int32s that put_body writes as well as the picture: 8 * 6 *
        // 4 + 54 + 12 = 258.
        put32(f, 8 * 6 * 4 + 54 + 12);
        put_body(f, 8, 6);
    }
    // Each page section holds the marker, the page index, a 4 x 3 preview and then the record
    // behind its own length, so records may differ in size.
    for (int32_t i = 0; i < pages; ++i) {
        put32(f, Qvr_Marker_Page);
        put32(f, i);
        put_body(f, 4, 3);
        put32(f, static_cast<int32_t>(records[i].size()));
        f.insert(f.end(), records[i].begin(), records[i].end());
    }
    if (!image.empty()) {
        put32(f, Qvr_Marker_Image);
        put32(f, 5);
        // The name takes a fixed 256 bytes whatever its length: one length byte, the text, then
        // zeros.
        std::vector<uint8_t> name(256, 0);
        name[0] = 5;
        std::memcpy(&name[1], "a.jpg", 5);
        f.insert(f.end(), name.begin(), name.end());
        f.push_back(0);
        put32(f, static_cast<int32_t>(image.size()));
        std::vector<uint8_t> block = image;
        // Version 06 keeps image data plain. For the others a copy is inverted, as the caller's
        // bytes are const; the length written above still holds because inversion does not change
        // it. Blocks under 300 bytes stay plain in any case.
        if (v != dvVer_06)
            Qvr_Invert_Block(block.data(), static_cast<int32_t>(block.size()), 1);
        f.insert(f.end(), block.begin(), block.end());
        put32(f, 0);
    }
    // The file ends with 128 filler bytes counting from 0 to 127 and the trailer text without its
    // terminating zero.
    for (int i = 0; i < 128; ++i)
        f.push_back(static_cast<uint8_t>(i));
    f.insert(f.end(), Qvr_Trailer_Text, Qvr_Trailer_Text + std::strlen(Qvr_Trailer_Text));
    return f;
}

inline bool write_file(const std::string& path, const std::vector<uint8_t>& bytes)
{
    TMemoryStream s(bytes);
    return s.SaveToFile(path);
}

inline std::vector<uint8_t> read_file(const std::string& path)
{
    TMemoryStream s;
    s.LoadFromFile(path);
    return s.Bytes();
}

} // namespace qvr_test
