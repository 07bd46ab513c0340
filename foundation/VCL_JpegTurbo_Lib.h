// Private to VCL_JpegTurbo: the codec's error manager, stream source and destination around libjpeg.
//
// libjpeg reports fatal errors through error_exit, which must not return. Ours records the message and
// longjmps back into Jpg_Lib_Call, which every library call goes through. Only C frames of the library and
// the lambda handed to Jpg_Lib_Call are skipped, so those lambdas hold nothing with a destructor.
#pragma once

#include "VCL_JpegTurbo.h"

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace jpgx {

constexpr size_t kStreamBuffer = 4096;

// Jpg_Read_Info_Stream with the profile handed to the caller instead of the thread's profile stream:
// Profile receives the copied ICC profile (Info.ColorInfo.IccSize bytes) and is left alone when none is.
bool Read_Info(TStream& Stream, TJpegTInfo& Info, bool Stored, std::vector<uint8_t>& Profile);

struct ErrorMgr
{
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    // While set, a warning puts the object into its stopping state so that the next library call ends
    // through error_exit: a damaged photo stops at the row where the damage was found.
    bool stop_on_warning = false;
};

// 0 nothing, 1 trace, 2 warning, 3 error: the class of a recorded library message.
int Message_Class(int code);
inline bool Error_Recorded()
{
    return Message_Class(Jpg_Last_Error.Code) == 3 || Jpg_Last_Error.Code == Jpg_Not_Jpeg_Code;
}
void Clear_Error();
void Record_Error(int code, const String& text);

void Install_Errors(ErrorMgr& em);
// Limits the library's working memory of an object that was just created.
void Limit_Memory(j_common_ptr c);

template <class F> bool Lib_Call(ErrorMgr& em, F&& f)
{
    if (setjmp(em.jump))
        return false;
    f();
    return true;
}

struct Source
{
    jpeg_source_mgr pub;
    TStream* stream;
    bool at_end;
    JOCTET buffer[kStreamBuffer];
};
void Attach_Source(j_decompress_ptr d, Source& src, TStream& stream);

struct Dest
{
    jpeg_destination_mgr pub;
    TStream* stream;
    JOCTET buffer[kStreamBuffer];
};
void Attach_Dest(j_compress_ptr c, Dest& dst, TStream& stream);

} // namespace jpgx
