// The print-option and trim dialog of one photo of an order folder.
#pragma once

#include "Forms.h"
#include "VCL_Viewer_Box.h"

#include <functional>
#include <vector>

class QComboBox;
class QGroupBox;
class QLabel;
class QPrinter;
class TBtn;
class TBtnXP;
class TColorPicker;
class THintLbl;
class TSpinNumEdit;

struct TTrimSize
{
    const char* Code;
    uint16_t Id;
};
// The size buttons in the order of their handlers; BtnXP_Photo<Code> selects paper Id.
extern const TTrimSize Trim_Size_Table[128];

class TForm_Trim : public TForm
{
public:
    explicit TForm_Trim(QWidget* owner = nullptr);
    ~TForm_Trim() override;

    void Set_Engine(TDSP_Effect* E) { Engine = E; }
    void Uncheck_Sizes();
    void Reset_Result();
    TBtnXP* Size_Button(const String& Code) const;

    TDSP_Effect* Engine = nullptr;
    String NewName;
    bool Applied = false;
    bool Cancelled = false;
    bool Activating = true;
    // The print is sent to this printer after the user's choice in the system's print dialog. Tests (and
    // unattended runs) replace the dialog with OnPrinterSetup, which returns False to print nothing.
    std::function<bool(QPrinter&)> OnPrinterSetup;
    // The last failure of Apply or Apply and print, as the message box showed it.
    String LastError;

    TViewer_Box* VB;
    THintLbl* HintLbl;
    TBtn *Btn_Apply_Print, *Btn_Cancel, *Btn_Apply;
    QLabel *Lbl_PrintDPI, *Lbl_Info1, *Lbl_Info2, *Lbl_Info3, *Lbl_Info4, *Lbl_mm;
    // The captioned controls the opener sets from the language table; the two headings are the labels of
    // their panels.
    QLabel *Pnl_BrowserHeader, *Pnl_BrowserOption, *Lbl_PrintDPI_Help, *Lbl_InfoPrint_Copy;
    QGroupBox *GB_InfoPrint_Copy, *GB_InfoPrint_Border, *GB_ExifDate, *GB_CMYD, *GB_InfoPrint_Retouch;
    TSpinNumEdit *Se_PrintsNo, *SE_BorderWidth, *SE_CMYD_C, *SE_CMYD_M, *SE_CMYD_Y, *SE_CMYD_D;
    TBtnXP *BtnXP_PaperFull, *BtnXP_ImageFull, *BtnXP_NoResize, *BtnXP_Border_No, *BtnXP_Border_Yes,
        *BtnXP_ExifDate;
    TColorPicker* ColorPicker;
    QComboBox* CB_Retouch;
    QGroupBox* GB_InfoPrint_Size;
    TTimer Timer;

    // The handlers, also reached from the controls.
    void Size_Selected(uint16_t Id);
    void Border_Selected(bool Yes);
    void Fit_Selected(TFullStyle Fit);
    void Date_Selected();
    void CMYD_Changed();
    void Retouch_Changed(int Item);
    void VBChangeDPI(int32_t Dpi);
    void Btn_ApplyBtnClick();
    void Btn_CancelBtnClick();
    void Btn_Apply_PrintBtnClick();
    // The correction keys; False when the key is not one of them or a spin has the focus.
    bool Correction_Key(int Key, Qt::KeyboardModifiers Mods);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    bool Check_Copies();
    // Steps 2 to 5 of Apply; the composed path into Path. False, and the photo keeps its name, when the
    // rename fails.
    bool Compose_And_Rename(String& Path, String& Original);
    bool Print_File(const String& File);
    void Close_By_Code();
    void Report(const String& Text);
    bool Spin_Has_Focus() const;

    std::vector<TBtnXP*> m_sizes;
    bool m_closing_by_code = false;
    // A size button was chosen since the last reset.
    bool m_size_picked = false;
    std::function<void()> m_place;
};
