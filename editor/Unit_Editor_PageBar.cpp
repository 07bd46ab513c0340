// The page bar's checks and the canvas's change event: pages are added, copied and deleted only where the
// product allows it and below the shop's side limit; every repaint of the canvas refreshes the page's
// thumbnail in the strip, the page counter and, while it is shown, the layer list.
#include "Unit_Editor.h"

#include "VCL_DivIvivad_Base_Geo.h"
#include "VCL_DivIvivad_Base_Ops.h"

namespace {

// Stands in when no OnPage_Limit callback is set. The add and copy handlers compare with >=, so a
// count of 98 still passes and 99 is refused.
constexpr int32_t Default_Page_Limit = 99;

bool cover_kind(TPxPageAttr k)
{
    return k == ppaCoverSingle || k == ppaCoverDouble || k == ppaCoverProduct;
}

bool end_page_kind(TPxPageAttr k)
{
    return k == ppaEndPageSingle || k == ppaEndPageDouble;
}

} // namespace

// Must run after Pages_Build, which creates these buttons and the strip. Pages_Build also gives
// the five page buttons plain handlers; the assignments here replace them with the checked ones,
// so running the two in the other order would bring the unchecked handlers back.
void TForm_Editor::Page_Bar_Connect()
{
    Btn_Page_Add->OnBtnClick = [this](QObject*, TBtnType, bool&) { Btn_Page_AddClick(); };
    Btn_Page_Copy->OnBtnClick = [this](QObject*, TBtnType, bool&) { Btn_Page_CopyClick(); };
    Btn_Page_Del->OnBtnClick = [this](QObject*, TBtnType, bool&) { Btn_Page_DelClick(); };
    Btn_Page_Prev->OnBtnClick = [this](QObject*, TBtnType, bool&) { OV->Page_Prev(Host.Progress); };
    Btn_Page_Next->OnBtnClick = [this](QObject*, TBtnType, bool&) { OV->Page_Next(Host.Progress); };
    Previews->OnSelect = [this](int Page) { PreviewsSelect(Page); };
    Previews->OnSwapMove = [this](TSwapMove SwapMove, int iSrc, int iTgt) {
        PreviewsSwapMove(SwapMove, iSrc, iTgt);
    };
    OV->OnChange = [this](int32_t) { OVChange(); };
}

int32_t TForm_Editor::Page_Limit() const
{
    return OnPage_Limit ? OnPage_Limit() : Default_Page_Limit;
}

void TForm_Editor::Btn_Page_AddClick()
{
    const TPxPageAttr k = OV->Page_Kind(OV->Page_Current());
    if (cover_kind(k)) {
        Msg_Box("오류", "커버 페이지는 추가가 불가능합니다.");
        return;
    }
    if (end_page_kind(k)) {
        Msg_Box("오류", "삽지 페이지는 추가가 불가능합니다.");
        return;
    }
    if (OV->Page_Count(5) >= Page_Limit()) {
        Msg_Box("오류", "현재 앨범을 구성할 수 있는 최대 페이지입니다\r\n더 이상 페이지 추가가 불가능합니다");
        return;
    }
    // A disabled form takes no mouse or keyboard input, so a second click cannot start another
    // page change while this one runs. Copying and deleting are bracketed the same way.
    setEnabled(false);
    OV->Page_Add(Previews);
    setEnabled(true);
}

void TForm_Editor::Btn_Page_CopyClick()
{
    // The limit is tested before the kind: a full design names the limit even on its cover.
    if (OV->Page_Count(5) >= Page_Limit()) {
        Msg_Box("오류", "현재 앨범을 구성할 수 있는 최대 페이지입니다\r\n더 이상 페이지 복사가 불가능합니다");
        return;
    }
    const TPxPageAttr k = OV->Page_Kind(OV->Page_Current());
    if (cover_kind(k)) {
        Msg_Box("오류", "커버 페이지는 복사가 불가능합니다.");
        return;
    }
    if (end_page_kind(k)) {
        Msg_Box("오류", "삽지 페이지는 복사가 불가능합니다.");
        return;
    }
    setEnabled(false);
    OV->Page_Copy(Previews, OV->Page_Current());
    setEnabled(true);
}

void TForm_Editor::Btn_Page_DelClick()
{
    const TPxPageAttr k = OV->Page_Kind(OV->Page_Current());
    if (cover_kind(k)) {
        Msg_Box("오류", "커버 페이지는 삭제가 불가능합니다.");
        return;
    }
    if (end_page_kind(k)) {
        Msg_Box("오류", "삽지 페이지는 삭제가 불가능합니다.");
        return;
    }
    const int32_t b = OV->Page_Current();
    // Guards the indexing of Pages[b] further down.
    if (b < 0 || b >= Doc_Max_Pages)
        return;
    setEnabled(false);
    // Tells a page with others after it from the last one. Of 5 pages, b = 2 gives 5 != 3 and
    // whatever page the canvas then holds as current is shown; b = 4 gives 5 == 5 and takes the
    // branch below, which has to choose a page itself.
    if (OV->Page_Count(0) != b + 1) {
        Previews->Delete_Thumb(b);
        OV->Page_Delete(b);
        OV->Page_Show(OV->Page_Current(), false, 1, Host.Progress, Lbl_Status);
    } else {
        // The emptied design keeps the size of the page it lost.
        const TPxPageSize kept = Doc_Current->Pages[b].Size;
        OV->Page_Delete(b);
        Previews->Delete_Thumb(b);
        // Index b no longer names a page here, so the page before it is shown; a design that had a
        // single page has none before it and falls to slot 0.
        if (b > 0) {
            OV->Page_Show(b - 1, false, 1, Host.Progress, Lbl_Status);
        } else {
            // Written before Page_Show, so that the empty page is shown at the kept size.
            Doc_Current->Pages[0].Size = kept;
            OV->Page_Show(0, false, 1, Host.Progress, Lbl_Status);
        }
    }
    setEnabled(true);
}

void TForm_Editor::PreviewsSelect(int Page)
{
    // Page_Thumb_Update selects the current page in the strip after a repaint; should the strip
    // report that selection, it ends here instead of loading the page again.
    if (Page == OV->Page_Current())
        return;
    Sys_Busy_Mode(this, 1, false);
    OV->Page_Show(Page, false, 1, Host.Progress, Lbl_Status);
    Text_Memo_Reset();
    Page_Themes_Select(Page);
    Sys_Busy_Mode(this, 0, false);
}

void TForm_Editor::PreviewsSwapMove(TSwapMove SwapMove, int iSrc, int iTgt)
{
    if (SwapMove == smNone)
        return;
    if (SwapMove == smSwap)
        OV->Page_Swap(iSrc, iTgt);
    else if (SwapMove == smMove)
        OV->Page_Move(iSrc, iTgt);
    // The dragged page now stands at iTgt, so the view follows it there.
    OV->Page_Show(iTgt, false, 1, Host.Progress, Lbl_Status);
}

void TForm_Editor::OVChange()
{
    Page_Thumb_Update(OV->Page_Current());
    // Page indexes count from 0 and the label from 1: index 0 of 10 pages reads "1 / 10".
    Lbl_Page_Info->setText(QString("%1 / %2").arg(OV->Page_Current() + 1).arg(OV->Page_Count(0)));
}

// The picture, name, size and kind are taken from the current page; Page merely picks the slot of
// the strip that receives them. Callers therefore pass the current page, as OVChange does, or
// another slot would get this page's picture.
void TForm_Editor::Page_Thumb_Update(int32_t Page)
{
    const int32_t c = OV->Page_Current();
    if (c < 0 || c >= Doc_Max_Pages || Page < 0)
        return;
    const TPxPage& p = Doc_Current->Pages[c];
    auto bmp = std::make_unique<TBitmap>();
    bmp->SetSize(10, 10);
    TBitmap* thumb = bmp.get();
    OV->Page_Thumb(Point(OV->PreviewDim, OV->PreviewDim), thumb);
    Previews->Set_Thumb(Page, p.Name.Get(), *thumb, Page_Size_Px(p), p.Attr);
    Previews->Select_Page(Page);
    if (ObjLayer->isVisible())
        OV->Layers_Fill(Point(50, 50), ObjLayer, ObjLayer->Color_Base());
}

// Width and Height are in pixels, while the page keeps its size in its own unit.
void TForm_Editor::Page_Size_Apply(int32_t Width, int32_t Height)
{
    const int32_t c = OV->Page_Current();
    if (c < 0 || c >= Doc_Max_Pages)
        return;
    // The document model scales objects by the ratio of the sizes; a page of no width or height has none.
    if (Width <= 0 || Height <= 0)
        return;
    TPxPage& p = Doc_Current->Pages[c];
    // A copy, not a reference: the scaling below needs the former size after p.Size has been
    // overwritten. A page going from 1000 to 2000 pixels wide gives a horizontal ratio of 2.
    const TPxPageSize old = p.Size;
    const TFloatPoint size =
        Doc_Convert_Point(unPix, p.Size.Unit, TFloatPoint{float(Width), float(Height)}, p.Size.Dpi);
    p.Size.Width = size.X;
    p.Size.Height = size.Y;
    for (TPxObj& o : p.Objs)
        Obj_Scale_XY(o, p.Size, old);
    auto bmp = std::make_unique<TBitmap>();
    bmp->SetSize(10, 10);
    TBitmap* thumb = bmp.get();
    // Drawn after the size and the objects have changed, so that the strip gets the page in its
    // new proportions.
    OV->Page_Thumb(Point(OV->PreviewDim, OV->PreviewDim), thumb);
    Previews->Set_Thumb(c, p.Name.Get(), *thumb, Page_Size_Px(p), p.Attr);
    OV->Page_Show(c, false, 1);
    OV->DocModified = true;
}
