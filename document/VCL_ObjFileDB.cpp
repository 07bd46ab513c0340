/*
 * Keeps a document's pictures as encoded blocks in a linked list and turns them back into bitmaps
 * on demand. An add goes through Encode_Stream, which decodes the picture for the caller and
 * yields the JPEG block, and then take_entry supplies the node. Get_Bitmap runs the other way:
 * decode, colour effects, mask into alpha, flip, sharpen. The list has a head node even when the
 * store is empty, and a head without frame data means just that, so lookups and counts skip it.
 * New IDs come from a counter that is raised before an add can fail, and iteration shares one
 * cursor.
 */
#include "VCL_ObjFileDB.h"

#include "SafeFile.h"

#include "VCL_DivIvivad_Adjust.h"
#include "VCL_DivIvivad_Base_Comp.h"
#include "VCL_DivIvivad_Base_Hit.h"
#include "VCL_DivIvivad_Base_Tpl.h"
#include "_xGraphics.h"
#include "_xGraphics_Image.h"
#include "_xSysUtils.h"
#include "_xSystem_Win.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <unordered_set>

// The resources of a static library are registered by hand.
static void init_doc_pictures()
{
    Q_INIT_RESOURCE(Doc_Pictures);
}

namespace {

// Applies to the frame and mask blocks made by jpeg_of. Bytes that already are a JPEG are stored
// as they come and keep the compression they had.
constexpr int32_t Block_Quality = 98;

// Data is written only after the encoder has succeeded, so a failed call leaves the old bytes in
// it. Callers that want failure to mean "no block" clear it themselves, as Rnd_Mask_Block does.
bool jpeg_of(TBitmap* Bmp, std::vector<uint8_t>& Data, bool PseudoRgba)
{
    if (!Bmp || Bmp->Empty())
        return false;
    TMemoryStream s;
    // The request is not an argument of the encoder, so it is placed directly before the call it
    // is meant for. Frames ask for it; masks do not.
    if (PseudoRgba)
        Jpg_Set_Pseudo_Rgba();
    if (!Jpg_Encode(*Bmp, s, Block_Quality))
        return false;
    Data = std::move(s.Bytes());
    return true;
}

void make_32_opaque(TBitmap* Bmp)
{
    if (!Bmp || Bmp->Empty())
        return;
    // A bitmap that is already 32 bits deep may hold transparency, and setting its alpha to 255
    // would wipe it. The other depths have no alpha channel of their own and become fully opaque.
    if (Bmp->PixelFormat() != pf32bit) {
        Bmp_Force32(Bmp);
        Bmp_Set_Alpha(Bmp, 255);
    }
}

void error_picture(TBitmap* Bmp)
{
    // The initialiser of a function-local static runs once, on the first call, which puts the
    // registration ahead of the resource lookup below.
    static const bool registered = (init_doc_pictures(), true);
    (void)registered;
    TBitmap* p = Bmp;
    if (!Rnd_Load_Png_Res(p, "Image_Error.png"))
        Bmp->Assign(Jpg_Error_Picture());
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Image-stream routines

TFormat Rnd_Image_Kind(TStream& Stream)
{
    const int64_t at = Stream.Position();
    uint8_t b[4] = {};
    Stream.SetPosition(0);
    const int64_t got = Stream.Read(b, 4);
    Stream.SetPosition(at);
    // Each test asks for as many bytes as it compares, so the zero-filled rest of a short read
    // cannot match. A two-byte stream can pass as BMP or JPEG, but not as PNG or GIF.
    if (got >= 2 && b[0] == 'B' && b[1] == 'M')
        return fmtBmp;
    if (got >= 2 && b[0] == 0xFF && b[1] == 0xD8)
        return fmtJpg;
    if (got >= 4 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G')
        return fmtPNG;
    if (got >= 3 && b[0] == 'G' && b[1] == 'I' && b[2] == 'F')
        return fmtGIF;
    return fmtEtc;
}

// True does not promise a picture: a stream of unknown kind or one that fails to decode also
// returns True. Callers that need pixels must test the bitmap, as jpeg_of does with Empty.
bool Rnd_Load_Frame_Image(TStream* Stream, TBitmap*& Bmp, TBitmap*& MaskBmp, TPxFrameWins& Wins,
                          bool& HasMask)
{
    HasMask = false;
    // Flag and windows are reset before the nil test, so no return path hands back values from an
    // earlier picture. Among the kinds below, only PNG fills them.
    std::memset(static_cast<void*>(&Wins), 0, sizeof(Wins));
    if (!Stream)
        return false;
    if (!Bmp)
        Bmp = new TBitmap();
    TFormat kind;
    {
        TStreamIStream is(*Stream);
        kind = Fmt_Detect_Stream(is, 0);
    }
    // Kind detection reads from the stream, so the decoders get it rewound to the start.
    Stream->SetPosition(0);
    switch (kind) {
    case fmtJpg:
    case fmtJpgP:
    case fmtMPO:
        if (Jpg_Decode_Whole(*Bmp, *Stream, Jpg_Orient_Request.load(), Doc_Quick_Decode))
            make_32_opaque(Bmp);
        Bmp_Force32(Bmp);
        Bmp_Set_Alpha(Bmp, 255);
        break;
    case fmtBmp: {
        TBitmap decoded;
        // Decoding goes into a local bitmap, so a failed load leaves Bmp as it was. The depth is
        // noted before the hand-over: a 32-bit BMP keeps its own alpha, a shallower one is made
        // opaque.
        if (Img_Load_Stream(Stream, &decoded, 0) && !decoded.Empty()) {
            const bool was32 = decoded.PixelFormat() == pf32bit;
            Bmp->Assign(decoded);
            if (!was32)
                make_32_opaque(Bmp);
        }
        break;
    }
    case fmtPNG: {
        TStringList lines;
        TBitmap mask;
        // A result other than zero counts as success here. The text lines read with the PNG become
        // the photo windows, and MaskBmp is created only when the file brings a mask.
        if (Img_Load_Png(Bmp, *Stream, &lines, &mask) != 0) {
            Tpl_Parse_Frame_Wins(lines, Wins);
            if (!mask.Empty()) {
                if (!MaskBmp)
                    MaskBmp = new TBitmap();
                MaskBmp->Assign(mask);
                HasMask = true;
            }
        }
        break;
    }
    case fmtGIF: {
        TBitmap decoded;
        if (Img_Load_Gif_Stream(&decoded, *Stream) && !decoded.Empty()) {
            Bmp->Assign(decoded);
            Bmp_Force32(Bmp);
            Bmp_Set_Alpha(Bmp, 255);
        }
        break;
    }
    default:
        break;
    }
    return true;
}

// Chooses by the longer side, so portrait and landscape get the same code: 1600 gives 0, 1601
// gives 1, 4000 x 3000 gives 2 and 7201 gives 3.
int32_t Rnd_Jpeg_Scale_Code(TPoint Size)
{
    const int32_t longer = std::max(Size.X, Size.Y);
    if (longer <= 1600)
        return 0;
    if (longer <= 3200)
        return 1;
    if (longer <= 7200)
        return 2;
    return 3;
}

// On failure Bmp still holds something to show, the error picture. A nil Bmp is created here and
// then belongs to the caller. DrawSize has no influence; the scale follows from the block's own
// pixel size.
bool Rnd_Decode_Block(const std::vector<uint8_t>& Data, TBitmap*& Bmp, TFloatPoint /*DrawSize*/,
                      TJpegTOrient Orient, uint8_t AutoCorrect, uint8_t IsMask)
{
    TMemoryStream s(Data);
    if (!Bmp) {
        Bmp = new TBitmap();
        Bmp->SetSize(10, 10);
    }
    TJpegTInfo info;
    Jpg_Read_Info_Stream(s, info, true);
    const int32_t scale = Doc_Quick_Decode == 0 ? 0 : Rnd_Jpeg_Scale_Code(TPoint{info.Width, info.Height});
    // Reading the size has moved the stream, so it is rewound before the real decode.
    s.SetPosition(0);
    Jpg_Set_Pseudo_Rgba();
    if (!Jpg_Decode_Whole(*Bmp, s, Orient, scale)) {
        error_picture(Bmp);
        return false;
    }
    // A mask is returned in the depth the decoder gave and without colour correction, because its
    // grey values are coverage and not picture content.
    if (IsMask == 0) {
        // Eight-bit results carry no alpha and are made opaque. For the other depths the alpha is
        // left alone, so transparency that came with the block survives.
        if (Bmp->PixelFormat() == pf8bit) {
            Bmp_Force32(Bmp);
            Bmp_Set_Alpha(Bmp, 255);
        } else {
            Bmp_Force32(Bmp);
        }
        if (AutoCorrect == 1)
            Rnd_Auto_Correct(Bmp);
    }
    return true;
}

// Copies the whole stream from its start, whatever the current position. A nil or empty stream and
// an incomplete read all end with empty Data, which the store reads as "no block".
void Rnd_Block_From_Stream(TStream* Stream, std::vector<uint8_t>& Data)
{
    Data.clear();
    if (!Stream)
        return;
    const int64_t n = Stream->Size();
    if (n <= 0)
        return;
    Data.resize(static_cast<size_t>(n));
    Stream->SetPosition(0);
    if (!Stream->ReadBuffer(Data.data(), n))
        Data.clear();
}

bool Rnd_Mask_Block(TBitmap* Bmp, std::vector<uint8_t>& Data)
{
    Data.clear();
    return jpeg_of(Bmp, Data, false);
}

void Rnd_Save_Bitmap(TBitmap*& Bmp, TFormat Kind, const String& FileName, int32_t Whole, int32_t /*Quality*/)
{
    if (!Bmp)
        return;
    // With Whole at 1 the picture is written as a single JPEG instead of two halves.
    if (Kind == fmtJpgP && Whole == 1)
        Kind = fmtJpg;
    switch (Kind) {
    case fmtJpg:
    case fmtEtc:
        Jpg_Save(Bmp, FileName, 100);
        break;
    case fmtJpgP: {
        TBitmap src;
        src.Assign(*Bmp);
        src.SetPixelFormat(pf24bit);
        const int w = src.Width(), h = src.Height(), half = w / 2;
        // A bitmap one pixel wide has a half of 0 and nothing is written. At width 101 the halves
        // take columns 0 to 49 and 50 to 99.
        if (half <= 0 || h <= 0)
            break;
        TBitmap left, right;
        left.SetPixelFormat(pf24bit);
        left.SetSize(half, h);
        left.Canvas()->CopyRect(TRect{0, 0, half, h}, src, TRect{0, 0, half, h});
        left.Canvas()->Release();
        right.SetPixelFormat(pf24bit);
        right.SetSize(half, h);
        // Both halves are copied pixel for pixel; an odd last column is left out rather than squeezed in.
        right.Canvas()->CopyRect(TRect{0, 0, half, h}, src, TRect{half, 0, 2 * half, h});
        right.Canvas()->Release();
        // Names gain "a" and "b" before the last four characters: before the dot of a 3-letter extension.
        const size_t cut = FileName.size() >= 4 ? FileName.size() - 4 : 0;
        TBitmap* l = &left;
        TBitmap* r = &right;
        // "photo.jpg" becomes "photoa.jpg" and "photob.jpg". A name shorter than four characters
        // gets the letter in front.
        Jpg_Save(l, FileName.substr(0, cut) + "a" + FileName.substr(cut), 100);
        Jpg_Save(r, FileName.substr(0, cut) + "b" + FileName.substr(cut), 100);
        break;
    }
    case fmtBmp: {
        QImage img = Bmp->Image();
        img.save(QString::fromStdString(FileName), "BMP");
        break;
    }
    case fmtPNG:
        Img_Save_Png(Bmp, FileName);
        break;
    case fmtPSD: {
        // The plane loop below steps four bytes per pixel, so the depth must be 32 bits. The
        // caller's bitmap itself is converted, not a copy.
        if (Bmp->PixelFormat() != pf32bit) {
            Bmp_Force32(Bmp);
            Bmp_Set_Alpha(Bmp, 255);
        }
        const int w = Bmp->Width(), h = Bmp->Height();
        std::vector<uint8_t> out;
        // PSD numbers are stored with the high byte first, so 4 goes out as 00 04, whatever the
        // byte order of the machine.
        auto be16 = [&](uint32_t v) {
            out.push_back(static_cast<uint8_t>(v >> 8));
            out.push_back(static_cast<uint8_t>(v));
        };
        auto be32 = [&](uint32_t v) {
            be16(v >> 16);
            be16(v & 0xFFFF);
        };
        // The 40 is the 26-byte header, three 4-byte section lengths and the 2-byte compression
        // field. The cast comes first so that the product is computed in size_t and not in int.
        out.reserve(40 + static_cast<size_t>(w) * h * 4);
        for (char c : {'8', 'B', 'P', 'S'})
            out.push_back(static_cast<uint8_t>(c));
        // Version 1, six reserved zero bytes, four channels, then height before width, 8 bits per
        // channel and RGB mode.
        be16(1);
        be16(0);
        be32(0);
        be16(4);
        be32(static_cast<uint32_t>(h));
        be32(static_cast<uint32_t>(w));
        be16(8);
        be16(3);
        // Three empty sections (palette, resources, layers), then compression 0, which means that
        // raw planes follow, one whole channel after the other.
        be32(0);
        be32(0);
        be32(0);
        be16(0);
        // Planes red, green, blue, alpha; pixels are B, G, R, A in memory.
        for (int plane : {2, 1, 0, 3})
            for (int y = 0; y < h; ++y) {
                const uint8_t* row = Bmp->ScanLine(y);
                for (int x = 0; x < w; ++x)
                    out.push_back(row[x * 4 + plane]);
            }
        TMemoryStream s(std::move(out));
        s.SaveToFile(FileName);
        break;
    }
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------------------
// The store

TObjFileDB::TObjFileDB(void* /*AOwner*/) : m_head(new TFileDB_Item()) {}

TObjFileDB::~TObjFileDB()
{
    // Clear keeps the head node, so it has to be freed separately.
    Clear();
    delete m_head;
}

// The head is reset in place and not freed, because the other methods use m_head without a nil
// test. The counter is not set back, so later adds do not reuse the IDs handed out before.
void TObjFileDB::Clear()
{
    TFileDB_Item* p = m_head->Next;
    while (p) {
        TFileDB_Item* next = p->Next;
        delete p;
        p = next;
    }
    *m_head = TFileDB_Item();
    m_cursor = nullptr;
}

// Callers must give the returned entry non-empty frame data, or a head would go on counting as
// free. The successor of an empty head is carried over the reset, since the assignment would
// otherwise cut off the rest of the list.
TFileDB_Item* TObjFileDB::take_entry()
{
    if (m_head->FrameData.empty()) {
        TFileDB_Item* keep_next = m_head->Next;
        *m_head = TFileDB_Item();
        m_head->Next = keep_next;
        return m_head;
    }
    TFileDB_Item* tail = m_head;
    while (tail->Next)
        tail = tail->Next;
    auto* e = new TFileDB_Item();
    e->Prev = tail;
    tail->Next = e;
    return e;
}

// -1 is the ID of a blank entry and so never matches. Where a document brought the same ID twice,
// the entry nearer the head is returned.
TFileDB_Item* TObjFileDB::Find(int32_t ID) const
{
    if (ID == -1)
        return nullptr;
    for (TFileDB_Item* p = m_head; p; p = p->Next)
        if (p->ID == ID && !(p == m_head && p->FrameData.empty()))
            return p;
    return nullptr;
}

bool TObjFileDB::Exists(int32_t ID) const
{
    return Find(ID) != nullptr;
}

// Bmp and MaskBmp are filled for the caller as well as for encoding. JPEG input is stored byte for
// byte, which avoids a second lossy pass; other kinds are encoded from the decoded bitmap, and a
// bitmap that is still empty makes the call fail.
bool TObjFileDB::Encode_Stream(TStream& Stream, std::vector<uint8_t>& FrameData,
                               std::vector<uint8_t>& MaskData, TBitmap*& Bmp, TBitmap*& MaskBmp,
                               TPxFrameWins& Wins, bool& HasMask)
{
    const int64_t at = Stream.Position();
    if (!Rnd_Load_Frame_Image(&Stream, Bmp, MaskBmp, Wins, HasMask))
        return false;
    Stream.SetPosition(at);
    if (Rnd_Image_Kind(Stream) == fmtJpg) {
        Rnd_Block_From_Stream(&Stream, FrameData);
        MaskData.clear();
        return !FrameData.empty();
    }
    if (!jpeg_of(Bmp, FrameData, true))
        return false;
    MaskData.clear();
    // A mask that cannot be encoded does not fail the add; the picture is then stored without one.
    if (HasMask && MaskBmp && !jpeg_of(MaskBmp, MaskData, false))
        MaskData.clear();
    return true;
}

bool TObjFileDB::Encode_File(const String& FileName, std::vector<uint8_t>& FrameData,
                             std::vector<uint8_t>& MaskData, TBitmap*& Bmp, TBitmap*& MaskBmp,
                             TPxFrameWins& Wins, bool& HasMask)
{
    TMemoryStream s;
    if (!s.LoadFromFile(FileName))
        return false;
    return Encode_Stream(s, FrameData, MaskData, Bmp, MaskBmp, Wins, HasMask);
}

int32_t TObjFileDB::Add_File(const String& FileName, TBitmap*& Bmp, TBitmap*& MaskBmp, TPxFrameWins& Wins,
                             bool& HasMask)
{
    // Counted before any test, so a failed add leaves a gap in the IDs: after ID 4, one failure
    // and one success give ID 6.
    ++m_counter;
    std::error_code ec;
    if (FileName.empty() || !std::filesystem::is_regular_file(FileName, ec))
        return -1;
    const TFormat kind = Fmt_From_File(FileName, 1);
    String source = FileName;
    String copy;
    if (kind == fmtJpg) {
        // Large photos are stored as a reduced working copy; the folder is made when missing, and when the
        // copy cannot be written the original is read. The copy serves this add alone: its bytes are in
        // the store once encoded, so it gets a name no other add can meet (two photos of one name from
        // two folders) and is removed at once.
        const String folder = Sys_Special_Folder(7) + "Pelworth";
        std::filesystem::create_directories(folder, ec);
        copy = Safe_Temp_Beside(folder + "/" + std::filesystem::path(FileName).filename().string());
        if (!copy.empty() && Jpg_Make_Reduced_Copy(FileName, copy, 3000, 5242880))
            source = copy;
    }
    std::vector<uint8_t> frame, mask;
    const bool encoded = Encode_File(source, frame, mask, Bmp, MaskBmp, Wins, HasMask);
    // Runs before the result is looked at, so the working copy is also removed when encoding
    // failed or when the original was read instead.
    if (!copy.empty())
        Safe_Discard(copy);
    if (!encoded)
        return -1;
    // The entry is taken only now, so a failed file leaves no blank node behind. Kind records what
    // the source was, although the block itself is JPEG.
    TFileDB_Item* e = take_entry();
    e->ID = static_cast<int32_t>(m_counter);
    e->Name.Set(FileName);
    e->Kind = kind;
    e->FrameData = std::move(frame);
    e->MaskData = std::move(mask);
    return e->ID;
}

int32_t TObjFileDB::Add_Stream(TMemoryStream* Stream, const String& Name, TBitmap*& Bmp, TBitmap*& MaskBmp,
                               TPxFrameWins& Wins, bool& HasMask)
{
    ++m_counter;
    if (!Stream)
        return -1;
    const TFormat kind = Rnd_Image_Kind(*Stream);
    std::vector<uint8_t> frame, mask;
    if (!Encode_Stream(*Stream, frame, mask, Bmp, MaskBmp, Wins, HasMask))
        return -1;
    TFileDB_Item* e = take_entry();
    e->ID = static_cast<int32_t>(m_counter);
    e->Name.Set(Name);
    e->Kind = kind;
    e->FrameData = std::move(frame);
    e->MaskData = std::move(mask);
    return e->ID;
}

bool TObjFileDB::Add_Raw_Blocks(int32_t ID, const std::string& NameCp949, TFormat Kind,
                                std::vector<uint8_t> Frame, std::vector<uint8_t> Mask)
{
    // An entry without frame data would read as the end of the list; a document image has at least one byte.
    if (Frame.empty())
        return false;
    // Keeps later IDs clear of the ones a document brings. With the counter at 5, an entry of ID
    // 12 lifts it to 12 and the increment to 13, so the next new picture gets 14.
    if (ID >= 0 && static_cast<uint32_t>(ID) > m_counter)
        m_counter = static_cast<uint32_t>(ID);
    ++m_counter;
    TFileDB_Item* e = take_entry();
    e->ID = ID;
    e->Name.SetRaw(NameCp949);
    e->Kind = Kind;
    e->FrameData = std::move(Frame);
    e->MaskData = std::move(Mask);
    return true;
}

bool TObjFileDB::Add_Raw(int32_t ID, const String& Name, TFormat Kind, TMemoryStream* FrameStream,
                         TMemoryStream* MaskStream)
{
    if (!FrameStream)
        return false;
    std::vector<uint8_t> frame, mask;
    Rnd_Block_From_Stream(FrameStream, frame);
    // A nil mask stream simply gives an empty mask block.
    Rnd_Block_From_Stream(MaskStream, mask);
    return Add_Raw_Blocks(ID, Utf8_To_Cp949(Name), Kind, std::move(frame), std::move(mask));
}

// The copy shares nothing with its source: both blocks are copied, so a later Set_Mask on one does
// not touch the other.
int32_t TObjFileDB::Duplicate(int32_t ID)
{
    const TFileDB_Item* src = Find(ID);
    if (!src)
        return -1;
    ++m_counter;
    const ShortStr<255> name = src->Name;
    const TFormat kind = src->Kind;
    std::vector<uint8_t> frame = src->FrameData, mask = src->MaskData;
    TFileDB_Item* e = take_entry();
    e->ID = static_cast<int32_t>(m_counter);
    e->Name = name;
    e->Kind = kind;
    e->FrameData = std::move(frame);
    e->MaskData = std::move(mask);
    return e->ID;
}

bool TObjFileDB::Delete(int32_t ID)
{
    TFileDB_Item* e = Find(ID);
    if (!e)
        return false;
    // The cursor is moved on before the node is freed, so an entry may be deleted in the middle of
    // an iteration.
    if (m_cursor == e)
        m_cursor = e->Next;
    // The last remaining entry is blanked in place, since the list must keep a head node.
    if (!e->Prev && !e->Next) {
        *e = TFileDB_Item();
        return false;
    }
    if (e->Prev)
        e->Prev->Next = e->Next;
    if (e->Next)
        e->Next->Prev = e->Prev;
    if (e == m_head)
        m_head = e->Next;
    delete e;
    return false;
}

bool TObjFileDB::Get_Name(int32_t ID, String& Name) const
{
    const TFileDB_Item* e = Find(ID);
    Name = e ? e->Name.Get() : String();
    return e != nullptr;
}

bool TObjFileDB::Set_Mask(int32_t ID, TBitmap* Bmp)
{
    TFileDB_Item* e = Find(ID);
    if (!e)
        return false;
    // The result is not consulted: a nil or empty bitmap, or a failed encode, removes the mask the
    // entry had.
    Rnd_Mask_Block(Bmp, e->MaskData);
    return true;
}

bool TObjFileDB::Get_Raw(int32_t ID, String& Name, TMemoryStream& FrameStream,
                         TMemoryStream& MaskStream) const
{
    const TFileDB_Item* e = Find(ID);
    if (!e)
        return false;
    Name = e->Name.Get();
    // The blocks are copied into the streams, so the caller may change them freely. Both are
    // rewound for reading.
    FrameStream.Bytes() = e->FrameData;
    FrameStream.SetPosition(0);
    MaskStream.Bytes() = e->MaskData;
    MaskStream.SetPosition(0);
    return true;
}

// True says that the entry exists; a block that fails to decode still returns True, with the error
// picture in Bmp. For an unknown ID the result is False and Name is left as it was. The order of
// the steps counts, as each works on the result of the one before.
bool TObjFileDB::Get_Bitmap(int32_t ID, String& Name, TBitmap*& Bmp, TBitmap*& MaskBmp, const TPxEfts& Efts,
                            TFloatPoint DrawSize, bool& HasMask) const
{
    HasMask = false;
    Bmp_Free(MaskBmp);
    const TFileDB_Item* e = Find(ID);
    if (!e) {
        if (!Bmp) {
            Bmp = new TBitmap();
            Bmp->SetSize(10, 10);
        }
        if (!ShowImgErr) {
            Bmp->SetPixelFormat(pf32bit);
            Bmp->SetSize(1, 1);
            Bmp->Canvas()->FillRect(TRect{0, 0, 1, 1}, 0x00FFFFFF);
            Bmp->Canvas()->Release();
        } else {
            error_picture(Bmp);
        }
        return false;
    }
    Name = e->Name.Get();
    // The canvas's orientation request turns the photo; its mask is turned alike so the two still meet.
    const TJpegTOrient orient = Jpg_Orient_Request.load();
    Rnd_Decode_Block(e->FrameData, Bmp, DrawSize, orient, Efts.AutoCorrect, 0);
    // Read straight after the frame's decode, before the mask goes through the same decoder.
    const bool kept_alpha = Jpg_Last_Kind == 3;
    if (Efts.ColorMode == 1)
        Rnd_Grayscale(Bmp);
    else if (Efts.ColorMode == 2)
        Rnd_Sepia(Bmp);
    Rnd_Tone_Curve(Bmp, Efts.Curve.Pt[0], Efts.Curve.Pt[1], Efts.Curve.Pt[2]);
    Rnd_Channel_Offsets(Bmp, 3, Efts.Offsets);
    if (!e->MaskData.empty()) {
        // In this case the mask is handed out on its own in MaskBmp with HasMask set. Otherwise it
        // is merged into the alpha of Bmp and HasMask stays False.
        if (kept_alpha) {
            HasMask = Rnd_Decode_Block(e->MaskData, MaskBmp, DrawSize, orient, 0, 1);
        } else {
            TBitmap* mask = nullptr;
            const bool ok = Rnd_Decode_Block(e->MaskData, mask, DrawSize, orient, 0, 1);
            if (ok) {
                Bmp_Force32(mask);
                // Each block picks its scale from its own size, so the two can differ after
                // decoding: with quick decoding a 4000-pixel photo gets code 2 and a 1500-pixel
                // mask code 0. The mask is brought to the photo's size before it is merged.
                Bmp_Resize(mask, Bmp->Width(), Bmp->Height());
                Rnd_Alpha_From_Mask(Bmp, TPoint{0, 0}, mask);
            } else {
                Bmp_Set_Alpha(Bmp, 255);
            }
            Bmp_Free(mask);
        }
    }
    // Flipping comes after the merge, so the alpha taken from the mask turns together with the
    // picture.
    Rnd_Flip(Bmp, Efts.Flip);
    Rnd_Convolve(Bmp, Efts.Sharpen);
    return true;
}

void TObjFileDB::Get_Stats(int32_t& Count, int64_t& Bytes) const
{
    Count = 0;
    Bytes = 0;
    for (const TFileDB_Item* p = m_head; p; p = p->Next) {
        if (p == m_head && p->FrameData.empty())
            continue;
        ++Count;
        Bytes += p->FrameSize() + p->MaskSize();
    }
}

// Leaves the cursor on the head, so the first Next_ID after it delivers the same ID again.
bool TObjFileDB::First_ID(int32_t& ID)
{
    m_cursor = m_head;
    if (m_head->FrameData.empty()) {
        ID = -1;
        return false;
    }
    ID = m_head->ID;
    return true;
}

// Delivers the entry under the cursor and then moves on. The result tells whether another entry
// follows, so the last ID arrives together with False and the caller still has to use it.
bool TObjFileDB::Next_ID(int32_t& ID)
{
    if (!m_cursor)
        return false;
    if (m_cursor->FrameData.empty()) {
        ID = -1;
        return false;
    }
    ID = m_cursor->ID;
    m_cursor = m_cursor->Next;
    return m_cursor != nullptr;
}

// Sets the counter one past the highest stored ID. An add increments before use, so with 7 as the
// highest the counter becomes 8 and the next picture gets 9. An empty store gives 1.
int32_t TObjFileDB::Reset_Counter()
{
    int32_t top = 0;
    for (const TFileDB_Item* p = m_head; p; p = p->Next)
        if (!(p == m_head && p->FrameData.empty()))
            top = std::max(top, p->ID);
    m_counter = static_cast<uint32_t>(top) + 1;
    return static_cast<int32_t>(m_counter);
}

void TObjFileDB::Purge_Unused(const TPxDoc& Doc, const TPxUndoRing& Ring)
{
    // One pass over the list: deleting an entry does not change which of the others are in use, so the
    // restart from the head that the classic walk does gives the same result. The IDs in use are gathered in
    // one walk of the document and the ring, so the cost does not grow with the number of stored photos.
    if (!m_head || m_head->FrameData.empty()) {
        m_cursor = nullptr;
        return;
    }
    std::unordered_set<int32_t> used;
    Doc_Or_Undo_Used_Images(Doc, Ring, used);
    TFileDB_Item* p = m_head;
    while (p) {
        // Fetched before Delete, which may free the node.
        TFileDB_Item* next = p->Next;
        if (p->FrameData.empty())
            break;
        if (p->ID == -1 || !used.count(p->ID))
            Delete(p->ID);
        p = next;
    }
    m_cursor = nullptr;
}

void TObjFileDB::Dump(TStringList& Lines) const
{
    auto alloc = [](bool b) { return String(b ? "Allocated" : "Nil"); };
    // The head is listed even when blank, so an empty store prints one block with ID -1.
    for (const TFileDB_Item* p = m_head; p; p = p->Next) {
        Lines.Add(String(41, '-'));
        Lines.Add(" ID    : " + std::to_string(p->ID));
        Lines.Add(" Name  : " + p->Name.Get());
        Lines.Add("  Frame: " + alloc(!p->FrameData.empty()));
        Lines.Add("  FSize: " + std::to_string(p->FrameSize()));
        Lines.Add("  Mask : " + alloc(!p->MaskData.empty()));
        Lines.Add("  MSize: " + std::to_string(p->MaskSize()));
        Lines.Add("  Prev : " + alloc(p->Prev != nullptr));
        Lines.Add("  Next : " + alloc(p->Next != nullptr));
    }
}
