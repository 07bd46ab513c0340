// The automatic background removal "자동누끼": the chosen photo goes through the removal tool in the
// remover folder and comes back white-backed as JPEG or with its transparency as PNG, next to the photo.
#pragma once

#include <QProgressBar>
#include <QRadioButton>

#include <memory>
#include <utility>
#include <vector>

#include "Unit_Dlg_Photo_Tool.h"
#include "VCL_RemoveBG.h"

// The output format for the whole run: 0 JPEG, 1 PNG.
extern uint8_t RemoveBG_Format;

class TForm_Dlg_RemoveBG : public TForm_Dlg_Photo_Tool
{
public:
    explicit TForm_Dlg_RemoveBG(QWidget* owner = nullptr);

    // The remover folder and the package address the manager installs from.
    void Setup(const String& Folder, const String& PackageURL);
    const String& Folder() const { return m_folder; }
    const String& Package_URL() const { return m_package_url; }
    // The photo's path without its extension + ".png", the name the result is made from.
    const String& Result_Base() const { return m_result_base; }

    // Installs the tool when needed, removes the background of the view's picture and writes the result;
    // the name written, empty when the tool gave nothing.
    String Btn_OkBtnClick();

    TBtn* Btn_Ok;
    TBtn* Btn_Help;
    QProgressBar* Prog;
    VCL_RemoveBG::TRMBG_Manager* Manager() { return m_manager.get(); }
    QRadioButton* BtnXP_Format_Jpg;
    QRadioButton* BtnXP_Format_Png;

protected:
    bool Photo_Selected(const String& FileName) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    // The status lines grow, the photo area giving way, until their text fits: a failure with its address
    // and path is read whole, from its first line.
    void Status_Fit();

    std::unique_ptr<VCL_RemoveBG::TRMBG_Manager> m_manager;
    // The controls beside the status lines, each with its distance from the panel's foot.
    std::vector<std::pair<QWidget*, int>> m_foot;
    String m_folder, m_package_url, m_result_base;
};

// After the tool has run: "temp.png" of the remover folder composed over opaque white into Shown; for
// JPEG (Format 0) "temp.png" is deleted and the white-backed picture saved at quality 98 as the result
// ending in "removeBG.jpg", for PNG "temp.png" is copied with its transparency to the one ending in
// "removeBG.png"; "temp.jpg" is deleted either way. The result never replaces an existing file. The
// name written, empty (nothing written, Error set) when the tool left no readable output.
String RemoveBG_Result(const String& Folder, const String& Photo, uint8_t Format, TBitmap& Shown,
                       String& Error);
