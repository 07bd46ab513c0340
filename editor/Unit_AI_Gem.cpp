#include "Unit_AI_Gem.h"

#include <QString>

using namespace VCL_AI_XML;

namespace {

bool within(int32_t v, int32_t lo, int32_t hi)
{
    return v >= lo && v <= hi;
}

} // namespace

bool AI_Layout_Check(const TAI_xml_Parser& Layout, String& Error)
{
    if (!within(Layout.Width, 1, AI_Layout_Max_Side) || !within(Layout.Height, 1, AI_Layout_Max_Side)) {
        Error = "the layout's page size " + std::to_string(Layout.Width) + " x " +
                std::to_string(Layout.Height) + " is out of range";
        return false;
    }
    for (int i = 0; i < Layout.Get_Count(); ++i) {
        const TXMLElement* e = Layout.Get_Element(i);
        if (!e || (e->Kind != xkText && e->Kind != xkImage))
            continue;
        const bool placed = within(e->Left, AI_Layout_Min_Pos, AI_Layout_Max_Pos) &&
                            within(e->Top, AI_Layout_Min_Pos, AI_Layout_Max_Pos);
        const bool sized = e->Kind == xkText ? within(e->Size, 0, AI_Layout_Max_Text) // 0: no size given
                                             : within(e->Width, 1, AI_Layout_Max_Side) &&
                                                   within(e->Height, 1, AI_Layout_Max_Side);
        if (!placed || !sized) {
            Error = "element " + std::to_string(i + 1) + " of the layout has an impossible size or place";
            return false;
        }
    }
    return true;
}

bool AI_Layout_To_Editor(TDivIvivad* OV, const String& LayoutFile, String& Error)
{
    if (!OV) {
        Error = "no editor canvas to build on";
        return false;
    }
    TAI_xml_Parser layout;
    if (!layout.Load_File(LayoutFile)) {
        Error = "the layout file " + LayoutFile + " is missing or malformed";
        return false;
    }
    if (!AI_Layout_Check(layout, Error))
        return false;
    OV->AI_Page_Setup(TFloatPoint{float(layout.Width), float(layout.Height)}, layout.Color);
    for (int i = 0; i < layout.Get_Count(); ++i) {
        const TXMLElement* e = layout.Get_Element(i);
        if (!e)
            continue;
        if (e->Kind == xkText)
            OV->AI_Text_Add(TFloatPoint{float(e->Left), float(e->Top)}, e->Color, e->Text,
                            static_cast<uint8_t>(e->Style), float(e->Size));
        else if (e->Kind == xkImage)
            OV->AI_Image_Add(TFloatPoint{float(e->Left), float(e->Top)},
                             TFloatPoint{float(e->Width), float(e->Height)},
                             QString::fromStdU16String(e->Text).toStdString());
    }
    return true;
}
