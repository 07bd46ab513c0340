// The text page of the property column: face, size, colour, style, alignment, spacing and the text memo,
// whose typing rewrites the selected text object while a click that clears a placeholder leaves it alone.
#include "Unit_Editor.h"

#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>

#include "Application.h"
#include "Unit_Editor_Props_Ui.h"
#include "VCL_DivIvivad_Base_Ops.h"

namespace {

// The memo starts with this text, Text_Memo_Reset puts it back, and Memo_Prop_Txt_TextClick looks
// for it in the first line, so the three must keep using the same string.
const char* const Memo_Placeholder = "글자를 입력하세요";
const char* const Default_Face = "NanumGothic";
const char* const Default_Height = "25";

// The edit's text as an integer; Fallback when it is not one.
int edit_number(const QLineEdit* e, int Fallback, bool* Ok = nullptr)
{
    bool ok = false;
    const int n = e->text().trimmed().toInt(&ok);
    // Ok lets a caller tell a typed number from a Fallback of the same value.
    if (Ok)
        *Ok = ok;
    return ok ? n : Fallback;
}

} // namespace

// Builds the controls of page 2 as its children, so the page frees them; each hook belongs to the
// control it watches. Handlers read OV->InxObj when they run, so they act on whatever object is
// selected at that moment.
void TForm_Editor::Props_Text_Build()
{
    QWidget* page = NB_Property->widget(2);
    CB_Prop_Txt_Font = new QComboBox(page);
    CB_Prop_Txt_Font->setObjectName("CB_Prop_Txt_Font");
    CB_Prop_Txt_Font->setEditable(false);
    CB_Prop_Txt_Font->addItem(QString::fromUtf8(Default_Face));
    CB_Prop_Txt_Font->setGeometry(8, 10, 205, 23);
    // Only the user's choice reaches the object; setting the box from a selection raises nothing.
    QObject::connect(CB_Prop_Txt_Font, &QComboBox::activated, CB_Prop_Txt_Font, [this](int) {
        OV->Text_Font_Name(OV->InxObj, Editor_Trim(CB_Prop_Txt_Font->currentText().toStdString()));
    });

    Ed_Txt_Height = new QLineEdit(QString::fromUtf8(Default_Height), page);
    Ed_Txt_Height->setObjectName("Ed_Txt_Height");
    Ed_Txt_Height->setGeometry(8, 40, 40, 26);
    // Leaving the edit and pressing Enter both apply the size. Losing focus answers false because
    // the edit must still see that event itself; Enter is eaten.
    new TProps_Hook(Ed_Txt_Height, [this](QEvent* e) {
        if (e->type() == QEvent::FocusOut) {
            Ed_Txt_HeightExit();
            return false;
        }
        if (e->type() != QEvent::KeyPress)
            return false;
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            Ed_Txt_HeightExit();
            return true;
        }
        // Typed characters other than digits are dropped, backspace among them; keys without a character
        // (arrows, Delete) edit as usual. At most three digits are typed; code may set longer sizes.
        const QString t = k->text();
        // Delete is tested by its key because it can carry a control character as its text, which
        // the digit test below would drop.
        if (t.isEmpty() || k->key() == Qt::Key_Delete)
            return false;
        if (!t.at(0).isDigit())
            return true;
        // A typed digit replaces the selection, so selected characters do not count: "120" with
        // "20" selected leaves 3 - 2 = 1 and the digit passes; with nothing selected, 3 >= 3 eats
        // it.
        return Ed_Txt_Height->text().size() - Ed_Txt_Height->selectedText().size() >= 3;
    });
    Btn_FontSize_Smaller = Props_Button(page, "Btn_FontSize_Smaller", 52, 40, 30, "-");
    Btn_FontSize_Smaller->OnClick = [this](QObject*) { Btn_FontSize_Step(-1); };
    Btn_FontSize_Larger = Props_Button(page, "Btn_FontSize_Larger", 86, 40, 30, "+");
    Btn_FontSize_Larger->OnClick = [this](QObject*) { Btn_FontSize_Step(1); };
    PC_FontColor = new TPickerColor(page);
    PC_FontColor->setObjectName("PC_FontColor");
    PC_FontColor->move(126, 40);
    // Set before OnChange is assigned, so building the page sends no colour to the canvas.
    PC_FontColor->SetSelColor(clBlack);
    PC_FontColor->OnChange = [this](QObject*, int, TColor) {
        OV->Text_Font_Color(OV->InxObj, PC_FontColor->GetSelColor());
    };

    Btn_Font_Bold = Props_Toggle(page, "Btn_Font_Bold", 8, 74, 30, "B");
    Btn_Font_Italic = Props_Toggle(page, "Btn_Font_Italic", 40, 74, 30, "I");
    Btn_Font_Underline = Props_Toggle(page, "Btn_Font_Underline", 72, 74, 30, "U");
    Btn_Font_Bold->OnBtnClick = [this](QObject*, TBtnType, bool&) {
        // Face 3 is read as switched on, any other face as off; the italic and underline handlers
        // do the same.
        OV->Text_Bold(OV->InxObj, Btn_Font_Bold->AB_BtnInx() == 3 ? 1 : 0);
    };
    Btn_Font_Italic->OnBtnClick = [this](QObject*, TBtnType, bool&) {
        OV->Text_Italic(OV->InxObj, Btn_Font_Italic->AB_BtnInx() == 3 ? 1 : 0);
    };
    Btn_Font_Underline->OnBtnClick = [this](QObject*, TBtnType, bool&) {
        OV->Text_Underline(OV->InxObj, Btn_Font_Underline->AB_BtnInx() == 3 ? 1 : 0);
    };
    constexpr int Align_Group = 201;
    Btn_Align_Left = Props_Button(page, "Btn_Align_Left", 115, 74, 30, "좌", Align_Group);
    Btn_Align_Center = Props_Button(page, "Btn_Align_Center", 147, 74, 30, "중", Align_Group);
    Btn_Align_Right = Props_Button(page, "Btn_Align_Right", 179, 74, 30, "우", Align_Group);
    // Left starts as the chosen one, matching the default branch of Text_Align_Click.
    Btn_Align_Left->SetAB_BtnInx(3);
    // The lambda copies b, so each button passes itself to the shared handler.
    for (TBtn* b : {Btn_Align_Left, Btn_Align_Center, Btn_Align_Right})
        b->OnBtnClick = [this, b](QObject*, TBtnType, bool&) { Text_Align_Click(b); };

    Btn_Text_VSpace_Inc = Props_Button(page, "Btn_Text_VSpace_Inc", 8, 106, 64, "줄간격+");
    Btn_Text_VSpace_Inc->OnClick = [this](QObject*) { OV->Text_Line_Space_Add(OV->InxObj, 2.0f); };
    Btn_Text_VSpace_Dec = Props_Button(page, "Btn_Text_VSpace_Dec", 78, 106, 64, "줄간격-");
    Btn_Text_VSpace_Dec->OnClick = [this](QObject*) { OV->Text_Line_Space_Add(OV->InxObj, -2.0f); };
    Btn_Text_Space_Reset = Props_Button(page, "Btn_Text_Space_Reset", 148, 106, 65, "간격 초기화");
    // Resets both spacings to 100, the character spacing as well as the line spacing that the two
    // buttons before it step by 2.
    Btn_Text_Space_Reset->OnClick = [this](QObject*) {
        OV->Text_Char_Space_Set(OV->InxObj, 100.0f);
        OV->Text_Line_Space_Set(OV->InxObj, 100.0f);
    };

    Memo_Prop_Txt_Text = new QPlainTextEdit(page);
    Memo_Prop_Txt_Text->setObjectName("Memo_Prop_Txt_Text");
    Memo_Prop_Txt_Text->setGeometry(8, 140, 205, 140);
    Memo_Prop_Txt_Text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo_Prop_Txt_Text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo_Prop_Txt_Text->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The text goes in before textChanged is connected: the handler uses Btn_Text_Add, which is
    // made only at the end of this method.
    Memo_Prop_Txt_Text->setPlainText(QString::fromUtf8(Memo_Placeholder));
    QObject::connect(Memo_Prop_Txt_Text, &QPlainTextEdit::textChanged, Memo_Prop_Txt_Text,
                     [this] { Memo_Prop_Txt_TextChange(); });
    // A scroll area's mouse events arrive at its viewport and its focus events at the memo itself,
    // hence two hooks. Both answer false so that the memo still places its caret and handles the
    // focus change.
    new TProps_Hook(Memo_Prop_Txt_Text->viewport(), [this](QEvent* e) {
        if (e->type() == QEvent::MouseButtonRelease)
            Memo_Prop_Txt_TextClick();
        return false;
    });
    new TProps_Hook(Memo_Prop_Txt_Text, [this](QEvent* e) {
        if (e->type() == QEvent::FocusOut)
            Memo_Prop_Txt_TextExit();
        return false;
    });

    // A new text object dropped at the canvas centre; its click is connected with the drops (Drops_Connect).
    Btn_Text_Add = Props_Button(page, "Btn_Text_Add", 8, 288, 205, "글자 추가");
}

// Splits the memo into lines for the change and click handlers. "a\nb\n" splits into "a", "b" and
// "", and the last is dropped, giving two lines; a lone line break gives one empty line; an empty
// memo gives none.
TWideStrings TForm_Editor::Text_Memo_Lines() const
{
    TWideStrings lines;
    const QString text = Memo_Prop_Txt_Text->toPlainText();
    if (text.isEmpty())
        return lines;
    const QStringList parts = text.split(QChar('\n'));
    // A final line break starts no further line.
    const qsizetype n = text.endsWith(QChar('\n')) ? parts.size() - 1 : parts.size();
    for (qsizetype i = 0; i < n; ++i)
        lines.push_back(parts[i].toStdU16String());
    return lines;
}

void TForm_Editor::Text_Memo_Reset()
{
    // Clearing and refilling each raise textChanged; the flag makes the change handler return at
    // once, so a selected object keeps its text. It stays up while pending events are processed,
    // so those cannot write the placeholder into an object or empty it through a click either.
    Txt_Memo_Resetting = true;
    Memo_Prop_Txt_Text->clear();
    Memo_Prop_Txt_Text->setPlainText(QString::fromUtf8(Memo_Placeholder));
    Application_ProcessMessages();
    Txt_Memo_Resetting = false;
}

// Does two jobs in a fixed order: first it enables the add button, which must work with nothing
// selected, then it writes the text to the selected object if that is a text object.
void TForm_Editor::Memo_Prop_Txt_TextChange()
{
    if (Txt_Memo_Resetting)
        return;
    const TWideStrings lines = Text_Memo_Lines();
    bool enable = !lines.empty();
    // Only a lone line is tested for blanks: "  " disables the button, while two or more lines
    // enable it whatever they hold.
    if (lines.size() == 1)
        enable = !QString::fromStdU16String(lines[0]).trimmed().isEmpty();
    Btn_Text_Add->SetEnabled(enable);
    const int32_t o = OV->InxObj;
    if (o == -1 || !Doc_Current || Txt_Memo_Filling)
        return;
    const int32_t page = Doc_Current->Info.ActivePage;
    // The validity test comes first because the second half indexes Pages and Objs directly.
    if (!Doc_Obj_Valid(page, o) || Doc_Current->Pages[page].Objs[o].Attr != paText)
        return;
    // Set by Memo_Prop_Txt_TextClick just before it empties the line, and good for one change
    // only.
    if (Txt_Memo_Skip_Change) {
        Txt_Memo_Skip_Change = false;
        return;
    }
    TPxWStr text{};
    Txt_Lines_To_Buffer(lines, text);
    OV->Text_Set(o, text);
}

void TForm_Editor::Memo_Prop_Txt_TextClick()
{
    if (Txt_Memo_Resetting)
        return;
    const TWideStrings lines = Text_Memo_Lines();
    if (lines.empty())
        return;
    // Upper case lets "Text here" match in any spelling. Only the first line is examined, but a
    // placeholder anywhere within it counts.
    const QString first = QString::fromStdU16String(lines[0]).toUpper();
    const bool placeholder = first.contains(QString::fromUtf8("제목을 넣어주세요")) ||
                             first.contains(QString::fromUtf8(Memo_Placeholder)) ||
                             first.contains(QStringLiteral("TEXT HERE"));
    if (!placeholder)
        return;
    // The change this raises consumes the flag, so the selected object keeps its text. The line is
    // emptied once even when it holds several placeholders: a second emptying would raise no change and
    // leave the flag to swallow the user's first keystroke.
    Txt_Memo_Skip_Change = true;
    // Selects from the start of the first line to its end, without the line break, so later lines
    // stay as they are.
    QTextCursor c(Memo_Prop_Txt_Text->document()->firstBlock());
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    c.removeSelectedText();
}

void TForm_Editor::Memo_Prop_Txt_TextExit()
{
    // Gives the keyboard focus to the canvas whichever control the user went to, then lets the
    // pending events run before the memo's own handling of the focus loss.
    OV->setFocus();
    Application_ProcessMessages();
}

void TForm_Editor::Ed_Txt_HeightExit()
{
    // Text that is not a number counts as 10 and is applied, though the edit keeps what was typed.
    // Numbers outside 2..500 are ignored: "1" leaves the object at its old size.
    const int n = edit_number(Ed_Txt_Height, 10);
    if (n >= 2 && n <= 500)
        OV->Text_Font_Size(OV->InxObj, Txt_Pt_To_Inch(float(n)));
}

void TForm_Editor::Btn_FontSize_Step(int Delta)
{
    bool ok = false;
    const int n = edit_number(Ed_Txt_Height, 0, &ok);
    // The smaller button stops at 2; the larger one has no limit here (the canvas caps the size).
    if (!ok || (Delta < 0 && n <= 2))
        return;
    Ed_Txt_Height->setText(QString::number(n + Delta));
    OV->Text_Font_Size(OV->InxObj, Txt_Pt_To_Inch(float(n + Delta)));
}

void TForm_Editor::Text_Align_Click(TBtn* Button)
{
    const TPxTextAlign align = Button == Btn_Align_Center  ? ptaCenter
                               : Button == Btn_Align_Right ? ptaRight
                                                           : ptaLeft;
    OV->Text_Align(OV->InxObj, align);
    // The other two go back to face 1 here; Text_Props_To_Obj later reads the alignment from these
    // faces, so only the chosen one may stay above 1.
    for (TBtn* b : {Btn_Align_Left, Btn_Align_Center, Btn_Align_Right})
        if (b != Button)
            b->SetAB_BtnInx(1);
}

// Writes the page's present settings straight into an object of the document, without the canvas's
// setters. Changes are made on a copy and stored in one assignment at the end; fields not named
// here keep their values.
void TForm_Editor::Text_Props_To_Obj(int32_t Page, int32_t Obj)
{
    if (!Doc_Current || !Doc_Obj_Valid(Page, Obj))
        return;
    TPxObj o = Doc_Current->Pages[Page].Objs[Obj];
    o.Color = PC_FontColor->GetSelColor();
    o.FontName.Set(Editor_Trim(CB_Prop_Txt_Font->currentText().toStdString()));
    // An unreadable size becomes 2 here, not the 10 of Ed_Txt_HeightExit.
    o.FontHeight = Txt_Pt_To_Inch(float(edit_number(Ed_Txt_Height, 2)));
    const std::pair<TBtn*, uint8_t> styles[] = {
        {Btn_Font_Bold, pfsBold}, {Btn_Font_Italic, pfsItalic}, {Btn_Font_Underline, pfsUnderline}};
    // Sets or clears just these three bits, so other bits in FontStyles survive. The cast is
    // needed because ~ widens the byte to int.
    for (const auto& [button, bit] : styles) {
        if (button->AB_BtnInx() != 1)
            o.FontStyles |= bit;
        else
            o.FontStyles &= uint8_t(~bit);
    }
    const std::pair<TBtn*, TPxTextAlign> aligns[] = {
        {Btn_Align_Left, ptaLeft}, {Btn_Align_Center, ptaCenter}, {Btn_Align_Right, ptaRight}};
    // With no face above 1 the object keeps its own alignment; with several, the last in the table
    // wins.
    for (const auto& [button, align] : aligns)
        if (button->AB_BtnInx() > 1)
            o.TextAlign = align;
    Doc_Current->Pages[Page].Objs[Obj] = o;
}
