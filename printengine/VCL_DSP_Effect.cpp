// The engine component itself, the code tables of the print attributes and the small helpers.
#include "VCL_DSP_Effect.h"

#include "HexDigit.h"
#include "Pfn_Text.h"
#include "VCL_DSP_Effect_Retouch.h"
#include "_xGraphics.h"
#include "_xSystem_Win.h"
#include "_xSystem_Win_Services.h"

#include <algorithm>
#include <cstdio>
#include <vector>

// Each engine makes its own pair of work bitmaps, which the destructor frees. An engine given an
// Owner is also deleted by it, as any QObject child is.
TDSP_Effect::TDSP_Effect(QObject* Owner) : QObject(Owner)
{
    // The Windows engine wrote its zip, unzip and auto-correction libraries out of its resources into the
    // common folder here; this program links the system's libraries instead, so only the folders are made.
    if (!Sys_Info.Path_Root.empty())
        Sys_Dir_Ensure(Sys_Info.Path_Root);
    if (!Sys_Info.Path_Common.empty())
        Sys_Dir_Ensure(Sys_Info.Path_Common);
    WhiteBalance = 0;
    Bmp_New(m_work[0]);
    Bmp_New(m_work[1]);
    BorderWidth = 3;
    JpegOrient = jtoAuto;
    JpegThumbnail = false;
}

TDSP_Effect::~TDSP_Effect()
{
    Fx_Auto_Correct_Unload();
    Bmp_Free(m_work[0]);
    Bmp_Free(m_work[1]);
}

void TDSP_Effect::Dsp_Debug(const String& Text)
{
    // The handler is optional; without one the text is dropped.
    if (OnDspDbg)
        OnDspDbg(this, Text);
}

void TDSP_Effect::Pfn_Load_Lab_Settings(const String& Key)
{
    // The existence test decides, not the text: whatever is read for a stored value replaces the
    // default, even an empty string.
    const auto take = [&](const String& name, String& value) {
        if (Sys_Reg_Value_Exists(Key, name))
            value = Sys_Reg_Read(Key, name);
    };
    // Stored names count from 1 and the array from 0, so "Lab_Word_1" fills Words[0].
    for (size_t i = 0; i < LabSettings.Words.size(); ++i)
        take("Lab_Word_" + std::to_string(i + 1), LabSettings.Words[i]);
    take("Lab_Edition", LabSettings.Edition);
    for (size_t i = 0; i < LabSettings.OrderEditions.size(); ++i)
        take("Order_Edition_" + std::to_string(i + 1), LabSettings.OrderEditions[i]);
}

// ---- code tables ----

namespace {

// Indexed by the numeric value of TPaperMaterial, so the order must follow that enum. Every code
// is four characters long, because the fields behind it in a print name sit at fixed positions.
constexpr const char* Finish_Codes[] = {"Glo_", "Mat_", "Rus_", "Can_", "Flx_",
                                        "CoG_", "CoM_", "CoN_", "????"};
// Indexed by TRetouchType in the same way, one character each.
constexpr const char* Retouch_Letters[] = {"S", "P", "R", "A", "N", "L", "M", "B", "C",
                                           "D", "E", "F", "G", "H", "I", "J", "K"};

} // namespace

String TDSP_Effect::Pfn_Finish_Code(TPaperMaterial Value)
{
    // A value above pDnCare gives an empty text instead of being used as an index.
    return Value <= pDnCare ? Finish_Codes[Value] : String();
}

String TDSP_Effect::Pfn_Retouch_Letter(TRetouchType Value)
{
    return Value <= rtSF9 ? Retouch_Letters[Value] : String();
}

String TDSP_Effect::Pfn_Date_Code(TPhoto_Date Value)
{
    return Value == dtDateOn ? "D_" : "N_";
}

// Two hexadecimal digits of a signed byte in two's complement: -5 gives "FB", 5 gives "05", and
// 200 is first limited to 127 and gives "7F".
String TDSP_Effect::Pfn_Hex_Byte(int32_t Value)
{
    const int32_t v = std::clamp(Value, -128, 127);
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned>(static_cast<uint8_t>(v)));
    return buf;
}

// Reads the digits as one unsigned number, so "FB" gives 251, not the -5 that Pfn_Hex_Byte wrote;
// a caller wanting a signed byte must narrow it. Eight digits fill all 32 bits, so "FFFFFFFF"
// gives -1.
bool TDSP_Effect::Pfn_Hex_Value(const String& Text, int32_t& Value)
{
    if (Text.empty() || Text.size() > 8)
        return false;
    uint32_t v = 0;
    for (char c : Text) {
        const int d = Hex_Digit(c);
        if (d < 0)
            return false;
        v = v << 4 | static_cast<uint32_t>(d);
    }
    Value = static_cast<int32_t>(v);
    return true;
}

String TDSP_Effect::Bool_Str(bool Value)
{
    return Value ? "True" : "False";
}

// ---- helpers ----

bool Prn_Pt_In_Rect(TPoint P, const TRect& R)
{
    // All four edges count as inside, so a point exactly on Right or Bottom is a hit.
    return P.X >= R.Left && P.X <= R.Right && P.Y >= R.Top && P.Y <= R.Bottom;
}

// C takes the lowest byte and D the highest. Each value is cut to eight bits before it is shifted,
// so a negative one cannot spill into its neighbours: 1, 2, 3, -1 gives 0xFF030201.
TCMYD_Orvo Prn_CMYD_Pack(int32_t C, int32_t M, int32_t Y, int32_t D)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(C)) |
           static_cast<uint32_t>(static_cast<uint8_t>(M)) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(Y)) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(D)) << 24;
}

TPoint Prn_Make_Point(int32_t X, int32_t Y)
{
    return TPoint{X, Y};
}

void Prn_Copy_Point(TPoint Source, TPoint& Dest)
{
    Dest = Source;
}

// Only the pointer is stored, and TInput does not free it: the bitmap stays the caller's and must
// outlive the use of Input.
void Prn_Make_Input(TInput& Input, uint8_t Kind, TBitmap* Bitmap, const String& FileName)
{
    Input.Kind = Kind;
    Input.Bitmap = Bitmap;
    Input.FileName = FileName;
}

uint8_t Prn_Orientation(TPoint Size)
{
    // A square counts as landscape (1).
    return Size.X < Size.Y ? 2 : 1;
}

// The upper limit comes first in the arguments. It is also applied last, so it wins if Low is
// above High.
int32_t Prn_Clamp(int32_t High, int32_t Low, int32_t Value)
{
    if (Value < Low)
        Value = Low;
    if (Value > High)
        Value = High;
    return Value;
}
