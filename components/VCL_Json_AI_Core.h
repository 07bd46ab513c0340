// The recursive-descent reader shared by the two AI JSON readers, over 8-bit or wide text. Private to them:
// each reader wraps it in its own TJSONValue and TJSONParser.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace VCL_Json_AI_Core {

enum TJSONKind : uint8_t
{
    jkNone = 0,
    jkObject = 1,
    jkArray = 2,
    jkString = 3,
    jkNumber = 4,
    jkBoolean = 5,
    jkNull = 6
};

// Containers nested deeper than this make the whole parse give nothing: the reader recurses once per level
// and a hostile answer could otherwise exhaust the stack.
constexpr int Json_Depth_Max = 512;

// Self is the reader's own value class, derived from this node.
template <class Char, class Self> struct JsonNode
{
    using Text = std::basic_string<Char>;
    TJSONKind Kind = jkNone;
    Text Str;       // raw string value, escapes untouched
    double Num = 0; // jkNumber
    bool Bool = false;
    std::vector<std::string> Names; // member names as the reader keeps them (see Name_Key)
    std::vector<std::unique_ptr<Self>> Members;
    std::vector<std::unique_ptr<Self>> Items;
};

// ASCII letters compare without case; other bytes as they are.
bool Name_Equal(const std::string& a, const std::string& b);
// Text of digits, "+", "-", ".", "E", "e" as a double; text that does not convert wholly gives 0.
double Number_From_Text(const std::string& text);
// An optional sign and decimal digits only; false for anything else.
bool Int_From_Text(const std::string& text, int32_t& value);

template <class Char, class Node> class JsonReader
{
public:
    using Text = std::basic_string<Char>;
    using NameOf = std::string (*)(const Text&);

    JsonReader(const Text& text, NameOf name_of) : m_text(text), m_name_of(name_of) {}

    std::unique_ptr<Node> Parse()
    {
        m_pos = 0;
        m_failed = false;
        std::unique_ptr<Node> root = Read_Value(0);
        if (m_failed)
            return nullptr;
        return root;
    }

private:
    Char Cur() const { return m_pos < m_text.size() ? m_text[m_pos] : Char(0); }
    bool At_End() const { return m_pos >= m_text.size(); }
    void Skip_Blanks()
    {
        while (!At_End() && (Cur() == '\t' || Cur() == '\n' || Cur() == '\r' || Cur() == ' '))
            ++m_pos;
    }
    bool Next_Is(const char* word) const
    {
        size_t n = std::char_traits<char>::length(word);
        if (m_text.size() - m_pos < n)
            return false;
        for (size_t i = 0; i < n; ++i)
            if (m_text[m_pos + i] != Char(static_cast<unsigned char>(word[i])))
                return false;
        return true;
    }

    Text Read_Raw_String()
    {
        if (Cur() != '"')
            return Text();
        ++m_pos;
        size_t start = m_pos;
        while (!At_End()) {
            Char c = m_text[m_pos];
            if (c == '"') {
                Text raw = m_text.substr(start, m_pos - start);
                ++m_pos;
                return raw;
            }
            m_pos += (c == '\\') ? 2 : 1;
        }
        m_pos = m_text.size();
        return Text();
    }

    std::unique_ptr<Node> Read_Value(int depth)
    {
        Skip_Blanks();
        Char c = Cur();
        if (At_End())
            return nullptr;
        auto v = std::make_unique<Node>();
        if (c == '"') {
            v->Kind = jkString;
            v->Str = Read_Raw_String();
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            v->Kind = jkNumber;
            std::string num;
            if (c == '-') {
                num += '-';
                ++m_pos;
            }
            while (!At_End()) {
                Char d = Cur();
                if (!((d >= '0' && d <= '9') || d == '+' || d == '-' || d == '.' || d == 'E' || d == 'e'))
                    break;
                num += static_cast<char>(d);
                ++m_pos;
            }
            v->Num = Number_From_Text(num);
        } else if (c == '[' || c == '{') {
            if (depth >= Json_Depth_Max) {
                m_failed = true;
                m_pos = m_text.size();
                return nullptr;
            }
            if (c == '[')
                Read_Array(*v, depth + 1);
            else
                Read_Object(*v, depth + 1);
        } else if (c == 't' || c == 'f') {
            v->Kind = jkBoolean;
            if (Next_Is("true")) {
                m_pos += 4;
                v->Bool = true;
            } else if (Next_Is("false")) {
                m_pos += 5;
            }
        } else if (c == 'n') {
            if (Next_Is("null")) {
                m_pos += 4;
                v->Kind = jkNull;
            }
        } else {
            return nullptr;
        }
        return v;
    }

    // A round that started no member or no value consumes the stray character, so every round moves on.
    void Read_Object(Node& v, int depth)
    {
        v.Kind = jkObject;
        ++m_pos;
        Skip_Blanks();
        while (!m_failed && !At_End() && Cur() != '}') {
            size_t round_start = m_pos;
            Text name = Read_Raw_String();
            Skip_Blanks();
            if (Cur() == ':') {
                ++m_pos;
                Skip_Blanks();
                std::unique_ptr<Node> item = Read_Value(depth);
                if (item) {
                    v.Names.push_back(m_name_of(name));
                    v.Members.push_back(std::move(item));
                }
            }
            Skip_Blanks();
            if (Cur() == ',') {
                ++m_pos;
                Skip_Blanks();
            }
            if (m_pos == round_start)
                ++m_pos;
        }
        if (Cur() == '}')
            ++m_pos;
    }

    void Read_Array(Node& v, int depth)
    {
        v.Kind = jkArray;
        ++m_pos;
        Skip_Blanks();
        while (!m_failed && !At_End() && Cur() != ']') {
            size_t round_start = m_pos;
            std::unique_ptr<Node> item = Read_Value(depth);
            if (item)
                v.Items.push_back(std::move(item));
            Skip_Blanks();
            if (Cur() == ',') {
                ++m_pos;
                Skip_Blanks();
            }
            if (m_pos == round_start)
                ++m_pos;
        }
        if (Cur() == ']')
            ++m_pos;
    }

    const Text& m_text;
    NameOf m_name_of;
    size_t m_pos = 0;
    bool m_failed = false;
};

template <class Node> const Node* Node_Member(const Node* v, const std::string& name)
{
    if (!v || v->Kind != jkObject)
        return nullptr;
    for (size_t i = 0; i < v->Names.size(); ++i)
        if (Name_Equal(v->Names[i], name))
            return v->Members[i].get();
    return nullptr;
}

template <class Node> const Node* Node_Item(const Node* v, int32_t index)
{
    if (!v || v->Kind != jkArray || index < 0 || size_t(index) >= v->Items.size())
        return nullptr;
    return v->Items[size_t(index)].get();
}

// Path pieces come in as the reader keeps names (already converted by the caller).
template <class Node> const Node* Node_Path(const Node* v, const std::string& path)
{
    if (!v || path.empty())
        return nullptr;
    size_t start = 0;
    while (v && start <= path.size()) {
        size_t dot = path.find('.', start);
        std::string piece = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        start = dot == std::string::npos ? path.size() + 1 : dot + 1;
        if (piece.empty())
            continue;
        size_t open = piece.find('[');
        if (open != std::string::npos) {
            size_t close = piece.find(']');
            int32_t index = 0;
            if (close == std::string::npos || close < open ||
                !Int_From_Text(piece.substr(open + 1, close - open - 1), index))
                return nullptr;
            std::string name = piece.substr(0, open);
            if (!name.empty())
                v = Node_Member(v, name);
            v = Node_Item(v, index);
        } else {
            v = Node_Member(v, piece);
        }
    }
    return v;
}

} // namespace VCL_Json_AI_Core
