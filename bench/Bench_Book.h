// The photo books of the editor benchmarks: a photo file added to the canvas's store and placed in a frame of
// a 6 x 4 inch page, one of two side by side.
#pragma once

#include <QDir>
#include <QTemporaryDir>

#include <memory>

#include "Unit_Editor.h"
#include "VCL_DivIvivad.h"
#include "VCL_DivIvivad_Base_Geo.h"
#include "VCL_DivIvivad_Base_Ops.h"
#include "VCL_Lang.h"
#include "_xGraphics.h"

// Adds the photo in File to the store and places it in frame k (0 left, 1 right) of the page, fitted to cover
// the frame as the editor fits a photo dropped on it.
inline void Bench_Place_Photo(TDivIvivad& cv, TPxPage& p, const String& File, int k)
{
    TBitmap* bmp = nullptr;
    TBitmap* mask = nullptr;
    TPxFrameWins wins{};
    bool has_mask = false;
    const int32_t id = cv.Image_Add_File(File, has_mask, wins, mask, bmp);
    const TFloatPoint size = bmp ? TFloatPoint{float(bmp->Width()), float(bmp->Height())} : TFloatPoint{4, 3};
    Bmp_Free(bmp);
    Bmp_Free(mask);
    TPxObj& o = p.Objs[p.ObjCount++];
    Obj_Init(o, true);
    o.Attr = paPoly1;
    o.Visible = 1;
    o.Unit = unInch;
    const float x0 = 0.3f + 3 * k, x1 = 2.7f + 3 * k;
    o.Pts.Count = 4;
    o.Pts.Pt[0] = {x0, 0.5f};
    o.Pts.Pt[1] = {x1, 0.5f};
    o.Pts.Pt[2] = {x1, 3.5f};
    o.Pts.Pt[3] = {x0, 3.5f};
    o.Include_Imgs = 1;
    o.LastPiP = 0;
    o.PiPs[0].Unit = unInch;
    o.PiPs[0].FrameQuad = Geo_Quad(x0, 0.5f, x1, 0.5f, x1, 3.5f, x0, 3.5f);
    o.PiPs[0].ImgID = id;
    Shp_Cover_Quad(o.Pts, size, o.PiPs[0].ImgQuad, Doc_Fit_Factor);
    o.Pos = Geo_Quad_Center(o.PiPs[0].ImgQuad);
}

// An editor form with the document model up, the Korean texts, no sounds and its work folders in Dir.
inline std::unique_ptr<TForm_Editor> Bench_Editor_Make(const QTemporaryDir& Dir)
{
    Doc_Model_Start();
    Lang_Load(langKR);
    auto ed = std::make_unique<TForm_Editor>();
    ed->resize(1400, 900);
    ed->OV->SoundEffect = false;
    const String root = Dir.path().toStdString() + "/";
    QDir(Dir.path()).mkpath("Temp");
    QDir(Dir.path()).mkpath("Order");
    ed->Paths.Temp = root + "Temp/";
    ed->Paths.Order = root + "Order/";
    return ed;
}
