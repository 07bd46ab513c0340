#include "VCL_Lang.h"

#include "Codepage.h"
#include "MessageBox.h"

#include <QFile>

std::vector<std::u16string> Lang_Table;
HWND Lang_Owner = 0;
HWND& Lang_Owner_Window = Lang_Owner;

static void init_lang_resources()
{
    Q_INIT_RESOURCE(Lang_Tables);
}

namespace {

bool g_started = false;
uint8_t g_current = langKR;

const char* const Resource_Names[5] = {":/Text/Pelworth_Lang_US", ":/Text/Pelworth_Lang_CH",
                                       ":/Text/Pelworth_Lang_TW", ":/Text/Pelworth_Lang_JP",
                                       ":/Text/Pelworth_Lang_KR"};

// The text of a table file: UTF-16 or UTF-8 by its byte-order mark, else code page 949.
std::u16string decode(const QByteArray& bytes)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
    const size_t n = static_cast<size_t>(bytes.size());
    std::u16string out;
    if (n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
        const bool le = b[0] == 0xFF;
        out.reserve((n - 2) / 2);
        for (size_t i = 2; i + 1 < n; i += 2)
            out.push_back(static_cast<char16_t>(le ? (b[i] | (b[i + 1] << 8)) : ((b[i] << 8) | b[i + 1])));
        return out;
    }
    if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
        return Utf8_To_Utf16(std::string_view(bytes.constData() + 3, n - 3));
    return Utf8_To_Utf16(Cp949_To_Utf8(std::string_view(bytes.constData(), n)));
}

// Lines end at CR LF, LF or a lone CR; a final line break does not start another line.
std::vector<std::u16string> split_lines(const std::u16string& text)
{
    std::vector<std::u16string> lines;
    std::u16string cur;
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            lines.push_back(std::move(cur));
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    if (!cur.empty())
        lines.push_back(std::move(cur));
    return lines;
}

void ensure_started()
{
    if (!g_started)
        Lang_Init();
}

} // namespace

void Lang_Init()
{
    g_started = true;
    init_lang_resources();
    Lang_Owner = 0;
    Lang_Load(langKR);
}

bool Lang_Load(uint8_t Index)
{
    if (!g_started)
        Lang_Init();
    if (Index > langKR)
        return false;
    QFile f(Resource_Names[Index]);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    Lang_Table = split_lines(decode(f.readAll()));
    g_current = Index;
    // Message boxes label their buttons in the table's language.
    Msg_Box_Set_Language(Index);
    return true;
}

uint8_t Lang_Current()
{
    ensure_started();
    return g_current;
}

std::u16string Lang_Line_Breaks(std::u16string WideText)
{
    std::u16string out;
    out.reserve(WideText.size());
    for (size_t i = 0; i < WideText.size(); ++i) {
        if (WideText[i] == u'/' && i + 1 < WideText.size() &&
            (WideText[i + 1] == u'n' || WideText[i + 1] == u'N')) {
            out.push_back(u'\r');
            ++i;
        } else {
            out.push_back(WideText[i]);
        }
    }
    return out;
}

std::u16string Lang_Get_Text(int32_t Id)
{
    ensure_started();
    if (Id < 1 || static_cast<size_t>(Id) > Lang_Table.size())
        return std::u16string();
    const std::u16string& line = Lang_Table[static_cast<size_t>(Id) - 1];
    std::u16string text = line.size() > 5 ? line.substr(5) : std::u16string();
    return Lang_Line_Breaks(std::move(text)) + u' ';
}

String Lang_UI_Font()
{
    switch (Lang_Current()) {
    case langCH:
        return "Simsun";
    case langTW:
        return "Mingliu";
    case langJP:
        return "MS PMincho";
    case langKR:
        return "Gulim";
    default:
        return "Arial";
    }
}

int Lang_Message_Box_Text(const std::u16string& Text, const std::u16string& Caption, uint32_t Flags)
{
    return MessageBoxW(Lang_Owner, Text, Caption, Flags);
}

int Lang_Message_Box(int32_t TextId, int32_t CaptionId, uint32_t Flags)
{
    ensure_started();
    if (Lang_Owner == 0)
        MessageBoxA(0, "Invalid Handle", "Info.", MB_OK);
    return Lang_Message_Box_Text(Lang_Get_Text(TextId), Lang_Get_Text(CaptionId), Flags);
}
