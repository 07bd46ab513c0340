// A number edit with a spin button and an optional unit text after the number, stepped within ValueMin and
// ValueMax. Typed text is not checked against the bounds (three characters reach -99..999).
#pragma once

#include <QWidget>

#include <functional>

#include "Font.h"
#include "Graphics.h"
#include "Spin.h"
#include "Types.h"
#include "VCL_NumEdit.h"

class TSpinNumEdit : public QWidget
{
public:
    using TSNChange = std::function<void(QObject* Sender)>;

    explicit TSpinNumEdit(QWidget* Owner = nullptr);
    ~TSpinNumEdit() override;

    int GetValue() const { return m_value; }
    // Ignored outside ValueMin..ValueMax; otherwise through the edit, which raises OnChange.
    void SetValue(int V);
    // No range check and no OnChange.
    void Set_Value_Quiet(int V);
    void SetColor(TColor C);
    TColor Color() const { return m_color; }
    void SetValueMin(int V) { m_min = V; }
    int ValueMin() const { return m_min; }
    void SetValueMax(int V) { m_max = V; }
    int ValueMax() const { return m_max; }
    void SetUnitStr(const String& S);
    const String& UnitStr() const { return m_unit; }
    void SetFont(const TFont& F);
    const TFont& Font() const { return m_font; }
    void SetShowUnit(bool B);
    bool ShowUnit() const { return m_show_unit; }
    void SetInputProtect(bool B);
    bool InputProtect() const { return m_protect; }
    bool GetEditFocused() const;

    TNumEdit* Edit() { return m_edit; }
    TSpinButton* Spin() { return m_spin; }

    TSNChange OnChange;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void Layout();
    void Render();
    void Edit_Change();
    void Edit_Exit();

    TNumEdit* m_edit;
    TSpinButton* m_spin;
    TBitmap m_surface;
    TFont m_font;
    TColor m_color = 0xD8D8D8;
    int m_min = 1, m_max = 99, m_value = 0;
    String m_unit;
    bool m_show_unit = false;
    bool m_protect = false;
    bool m_quiet = false;
};
