// The AI page generator's hand-over to the canvas: the layout file it wrote builds the current page.
#pragma once

#include "VCL_AI_XML.h"
#include "VCL_DivIvivad.h"

// What a layout may ask for, in pixels; beyond it the reply is taken as broken, not as a page.
constexpr int32_t AI_Layout_Max_Side = 10000;
constexpr int32_t AI_Layout_Max_Text = 2000;
constexpr int32_t AI_Layout_Min_Pos = -AI_Layout_Max_Side, AI_Layout_Max_Pos = 2 * AI_Layout_Max_Side;

// True when every size, position and colour of the layout can be built; otherwise Error says which.
bool AI_Layout_Check(const VCL_AI_XML::TAI_xml_Parser& Layout, String& Error);

// Reads the layout file and, when it is sound, sets the canvas's current page to its size and colour and
// adds its texts and images in order (image files relative to the current folder); other elements are
// skipped. Without a canvas nothing is done (false); a file that is missing, malformed or asks for absurd
// sizes leaves the page untouched and returns false with Error set.
bool AI_Layout_To_Editor(TDivIvivad* OV, const String& LayoutFile, String& Error);
