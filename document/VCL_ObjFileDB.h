// The document's image store: per image ID the encoded picture (the frame block, always JPEG data) and an
// optional encoded mask, turned back into display bitmaps with a photo window's effect record applied. The
// document file writes the blocks as they are and re-creates the entries with their saved IDs.
//
// Beside the store, the small image-stream routines it stands on: the kind test of a stream, the frame-image
// loader with its photo-window list and mask, the block decoder and the saver of a bitmap by kind.
#pragma once

#include "Classes.h"
#include "Graphics.h"
#include "Types.h"
#include "VCL_DivIvivad_Base.h"
#include "VCL_JpegTurbo.h"
#include "_xTypes.h"

#include <cstdint>
#include <vector>

// One entry of the store, held in a doubly linked list.
struct TFileDB_Item
{
    int32_t ID = -1;
    ShortStr<255> Name; // source path, the caller's name for a stream, or the name read from a document
    TFormat Kind = fmtEtc;
    std::vector<uint8_t> FrameData; // JPEG
    std::vector<uint8_t> MaskData;  // JPEG of a grey mask; empty when there is none
    TFileDB_Item* Prev = nullptr;
    TFileDB_Item* Next = nullptr;

    int32_t FrameSize() const { return static_cast<int32_t>(FrameData.size()); }
    int32_t MaskSize() const { return static_cast<int32_t>(MaskData.size()); }
};

class TObjFileDB
{
public:
    // The owner only states who frees the store; it is not used otherwise.
    explicit TObjFileDB(void* AOwner = nullptr);
    ~TObjFileDB();
    TObjFileDB(const TObjFileDB&) = delete;
    TObjFileDB& operator=(const TObjFileDB&) = delete;

    // What Get_Bitmap delivers for an ID that is not in the store: the error picture (True) or one white
    // pixel.
    bool ShowImgErr = true;

    void Clear();
    // New ID, or -1 when the file is missing or unreadable (the counter has moved on all the same).
    int32_t Add_File(const String& FileName, TBitmap*& Bmp, TBitmap*& MaskBmp, TPxFrameWins& Wins,
                     bool& HasMask);
    int32_t Add_Stream(TMemoryStream* Stream, const String& Name, TBitmap*& Bmp, TBitmap*& MaskBmp,
                       TPxFrameWins& Wins, bool& HasMask);
    // An entry with exactly this ID and the streams' whole contents (document reading); False without a
    // frame stream.
    bool Add_Raw(int32_t ID, const String& Name, TFormat Kind, TMemoryStream* FrameStream,
                 TMemoryStream* MaskStream);
    // The raw form of a document reader: the name as its stored 8-bit bytes.
    bool Add_Raw_Blocks(int32_t ID, const std::string& NameCp949, TFormat Kind, std::vector<uint8_t> Frame,
                        std::vector<uint8_t> Mask);
    int32_t Duplicate(int32_t ID);
    bool Delete(int32_t ID); // always False
    bool Exists(int32_t ID) const;
    bool Get_Name(int32_t ID, String& Name) const;
    bool Set_Mask(int32_t ID, TBitmap* Bmp);
    bool Get_Raw(int32_t ID, String& Name, TMemoryStream& FrameStream, TMemoryStream& MaskStream) const;
    bool Get_Bitmap(int32_t ID, String& Name, TBitmap*& Bmp, TBitmap*& MaskBmp, const TPxEfts& Efts,
                    TFloatPoint DrawSize, bool& HasMask) const;
    void Get_Stats(int32_t& Count, int64_t& Bytes) const;
    // One iteration at a time: the cursor is shared.
    bool First_ID(int32_t& ID);
    bool Next_ID(int32_t& ID);
    int32_t Reset_Counter();
    void Purge_Unused(const TPxDoc& Doc, const TPxUndoRing& Ring);
    void Dump(TStringList& Lines) const;
    TFileDB_Item* Find(int32_t ID) const;

    uint32_t Counter() const { return m_counter; }
    const TFileDB_Item* Head() const { return m_head; }

    bool Encode_Stream(TStream& Stream, std::vector<uint8_t>& FrameData, std::vector<uint8_t>& MaskData,
                       TBitmap*& Bmp, TBitmap*& MaskBmp, TPxFrameWins& Wins, bool& HasMask);
    bool Encode_File(const String& FileName, std::vector<uint8_t>& FrameData, std::vector<uint8_t>& MaskData,
                     TBitmap*& Bmp, TBitmap*& MaskBmp, TPxFrameWins& Wins, bool& HasMask);

private:
    // The empty head when there is one, else a new entry at the tail.
    TFileDB_Item* take_entry();

    uint32_t m_counter = 0;
    TFileDB_Item* m_head = nullptr;
    TFileDB_Item* m_cursor = nullptr;
};

// fmtBmp, fmtJpg, fmtPNG, fmtGIF or fmtEtc from the first four bytes; the position is restored.
TFormat Rnd_Image_Kind(TStream& Stream);
// False only for a nil stream; decodes by the content's kind. Bmp and MaskBmp are created when nil.
bool Rnd_Load_Frame_Image(TStream* Stream, TBitmap*& Bmp, TBitmap*& MaskBmp, TPxFrameWins& Wins,
                          bool& HasMask);
// True when the JPEG block decoded; otherwise Bmp holds the error picture.
bool Rnd_Decode_Block(const std::vector<uint8_t>& Data, TBitmap*& Bmp, TFloatPoint DrawSize,
                      TJpegTOrient Orient, uint8_t AutoCorrect, uint8_t IsMask);
void Rnd_Block_From_Stream(TStream* Stream, std::vector<uint8_t>& Data);
bool Rnd_Mask_Block(TBitmap* Bmp, std::vector<uint8_t>& Data);
int32_t Rnd_Jpeg_Scale_Code(TPoint Size);
// Quality is not consulted: JPEG files are written at quality 100.
void Rnd_Save_Bitmap(TBitmap*& Bmp, TFormat Kind, const String& FileName, int32_t Whole, int32_t Quality);
