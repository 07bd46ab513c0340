// Names of other labs' ordering systems turned into print names, and the order-folder pass that renames a
// folder's photos and reads the order's id and date.
#include "VCL_DSP_Effect.h"

#include "Pfn_Text.h"
#include "_xSysUtils.h"
#include "_xSystem_Win_Services.h"

#include <filesystem>
#include <optional>

using pfn::At;
using pfn::Lit;
using pfn::Mid;
using pfn::Starts;
using pfn::Text;

namespace fs = std::filesystem;

namespace {

struct SizeWord
{
    const char* Word;
    TPaper_Size Id;
};

constexpr SizeWord S1[] = {{"3x5", ps03x05},   {"3x4", ps03x04},  {"4x3", ps03x04},   {"4x4", ps04x04},
                           {"4x6", ps04x06},   {"4x7", ps04x07},  {"5x5", ps05x05},   {"5x7", ps05x07},
                           {"6x8", ps06x08},   {"8x10", ps08x10}, {"10x15", ps10x15}, {"11x14", ps11x14},
                           {"12x17", ps12x17}, {"D4", psD04}};
constexpr SizeWord S2_More[] = {{"8x12", ps08x12}, {"12x18", ps12x18}};
constexpr SizeWord S3[] = {{"4X6", ps04x06},  {"3X5", ps03x05},   {"5X7", ps05x07},   {"6X8", ps06x08},
                           {"8X10", ps08x10}, {"10X14", ps10x14}, {"11X14", ps11x14}, {"12X17", ps12x17}};

template <size_t N> std::optional<TPaper_Size> in_table(const SizeWord (&table)[N], const Text& word)
{
    for (const SizeWord& w : table)
        if (word == Lit(w.Word))
            return w.Id;
    return std::nullopt;
}

std::optional<TPaper_Size> in_s1(const Text& w)
{
    return in_table(S1, w);
}
std::optional<TPaper_Size> in_s2(const Text& w)
{
    if (auto id = in_table(S1, w))
        return id;
    return in_table(S2_More, w);
}

// 1-based token, empty outside.
Text tok(const std::vector<Text>& t, size_t n)
{
    return n >= 1 && n <= t.size() ? t[n - 1] : Text();
}

std::vector<Text> split(const Text& t, char32_t sep, bool& ok)
{
    std::vector<Text> tokens;
    ok = pfn::Split(t, sep, tokens);
    return tokens;
}

// Characters 1-6, "-", characters 10-15 of a 15-character token.
Text order_text(const Text& t)
{
    return Mid(t, 1, 6) + U"-" + Mid(t, 10, 6);
}

// A number other than 0 in the text cut at its first ".".
bool nonzero_number(const Text& t)
{
    const size_t dot = t.find(U'.');
    int64_t v = 0;
    return pfn::Digits_Value(dot == Text::npos ? t : t.substr(0, dot), v) && v != 0;
}

// The order text of the bundle-like branches: token 1 of six characters (five with "0" in front), "-",
// characters 1-6 of token 2, which must have 15.
bool bundle_text(const std::vector<Text>& tokens, Text& out)
{
    Text t1 = tok(tokens, 1);
    if (t1.size() == 5)
        t1 = U"0" + t1;
    if (t1.size() != 6 || tok(tokens, 2).size() != 15)
        return false;
    out = t1 + U"-" + Mid(tok(tokens, 2), 1, 6);
    return true;
}

// The first "_" of the folder name at 1-based Pos.
bool first_underscore_at(const Text& name, size_t pos)
{
    const size_t p = name.find(U'_');
    return p != Text::npos && p + 1 == pos;
}

struct Fields
{
    TPaper_Size Paper = psNone;
    TPaperMaterial Finish = pGlossy;
    TRetouchType Retouch = rtSharpen;
    TBorderStyle Border = bsBorderYes;
    TFullStyle Fit = fsImage;
    int32_t Copies = 0;
    Text Order;
};

// The folder holds a file whose name begins with "0001_Photo" (compared without case).
bool folder_has_converted(const String& folder)
{
    std::error_code ec;
    fs::directory_iterator it(folder.empty() ? String(".") : folder, ec), end;
    const Text head = Lit("0001_PHOTO");
    for (; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec) && Starts(pfn::Upper(pfn::Decode(it->path().filename().string())), head))
            return true;
    return false;
}

} // namespace

bool Pfn_Wild_Match(const String& Name, const String& Shape, std::vector<String>& Tokens)
{
    const Text name = pfn::Decode(Name), shape = pfn::Decode(Shape);
    std::vector<Text> tokens;
    Text cur;
    const auto close = [&] {
        tokens.push_back(cur.substr(0, 40));
        cur.clear();
    };
    size_t i = 0, j = 0;
    while (j < shape.size() && i < name.size()) {
        const char32_t p = shape[j], c = name[i];
        if (p == U'n' || p == U'c') {
            const bool ok =
                p == U'n' ? pfn::Is_Digit(c) : ((c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'));
            if (!ok)
                return false;
            cur.push_back(c);
            ++i;
            ++j;
        } else if (p == U'-' || p == U'_' || p == U'.') {
            if (c != p)
                return false;
            close();
            ++i;
            ++j;
        } else if (p == U'*') {
            while (i < name.size() && name[i] != U'_' && name[i] != U'.')
                cur.push_back(name[i++]);
            close();
            ++j;
            if (i < name.size()) { // stopped at "_" or ".": both it and the shape's separator are passed
                ++i;
                ++j;
            }
        } else { // a literal character of the shape
            if (c != p)
                return false;
            cur.push_back(c);
            ++i;
            ++j;
        }
    }
    if (!cur.empty())
        close();
    if (tokens.size() > 20)
        return false;
    Tokens.clear();
    for (const Text& t : tokens)
        Tokens.push_back(pfn::Encode(t));
    return true;
}

String TDSP_Effect::Pfn_Convert_Foreign(int32_t Sequence, const String& FileName, const String& FullPath)
{
    return convert_foreign(Sequence, FileName, FullPath, nullptr);
}

namespace {

// The print name of a converted photo: its sequence number, its fields, the lab's edition and order text.
String print_name(const TDSP_Effect& Fx, int32_t Sequence, const Fields& f, const Text& ext)
{
    const String bw = Str_Int_Zero_Pad(Fx.BorderWidth, 3);
    static const char* const fits[] = {"FI", "FP", "FN"};
    String out = Str_Int_Zero_Pad(Sequence, 4) + "_Photo" + Fx.Paper_File_Code(f.Paper) + "I" +
                 TDSP_Effect::Pfn_Finish_Code(f.Finish) + TDSP_Effect::Pfn_Retouch_Letter(f.Retouch) + "N_" +
                 (f.Border == bsBorderYes ? "BY" : "BN") + "BCFFFFFFBW" + bw + fits[f.Fit] +
                 "D010X05000Y05000C00M00Y00D00CNT" + Str_Int_Zero_Pad(f.Copies, 4) + "-OrderID" +
                 Fx.LabSettings.Edition + pfn::Encode(f.Order) + "_f" + pfn::Encode(ext);
    return out;
}

// The product a photo's folders name (level[1] its folder, level[2] and up the folders above) and the finish
// they ask for.
struct Product
{
    bool Shuffle = false, IdPrint = false, Gift = false, Crystal = false, Mini = false, Bundle = false;
    bool Glossy = false, Matte = false, Flex = false;
    bool Any() const { return Shuffle || IdPrint || Gift || Crystal || Mini || Bundle; }
};

// A bundle's folder carries its own finish after its "_", whatever the folder below it says; the bundle is
// glossy unless that word is matte or flex.
void bundle_finish(const Text& bundle_folder, Product& p)
{
    bool sok = true;
    const auto l3 = split(bundle_folder, U'_', sok);
    p.Glossy = p.Matte = p.Flex = false;
    if (sok && l3.size() == 2) {
        const Text t2 = pfn::Upper(pfn::Trim(l3[1]));
        if (pfn::Contains(t2, Lit("MATTE")))
            p.Matte = true;
        else if (pfn::Contains(t2, Lit("FLEX")))
            p.Flex = true;
        else
            p.Glossy = true;
    } else
        p.Glossy = true;
}

Product folder_product(const Text (&level)[5])
{
    Product p;
    p.Shuffle = Starts(level[1], Lit("셔플포토"));
    p.IdPrint = Starts(level[1], Lit("증명인화"));
    p.Gift = Starts(level[1], Lit("선물카드"));
    p.Crystal = Starts(level[2], Lit("크리스탈"));
    p.Mini = Starts(level[3], Lit("미니인화"));
    p.Bundle = Starts(level[3], Lit("묶음인화"));
    p.Glossy = Starts(level[2], Lit("유광"));
    p.Matte = Starts(level[2], Lit("무광"));
    if (p.Bundle)
        bundle_finish(level[3], p);
    if (p.Crystal) { // crystal prints are made on flex alone
        p.Glossy = p.Matte = false;
        p.Flex = true;
    }
    return p;
}

// Folders that name no product are the lab's only when the folder two or three above the photo's begins with
// one of the lab's words.
bool lab_word_above(const Text (&level)[5], const Text (&words)[10])
{
    const auto begins = [&](const Text& name, int w) { return !words[w].empty() && Starts(name, words[w]); };
    bool known = false;
    for (int w : {1, 2, 8, 3, 4, 6, 7, 9})
        known = known || begins(level[3], w);
    for (int w = 1; w <= 9; ++w)
        known = known || begins(level[4], w);
    return known;
}

bool id_print_fields(const std::vector<Text>& tokens, size_t nt, Fields& f)
{
    f.Finish = pGlossy;
    f.Border = bsBorderNo;
    f.Paper = ps05x07;
    if (nt != 6 && nt != 7)
        return false;
    if (tok(tokens, 5).size() == 15)
        f.Order = order_text(tok(tokens, 5));
    else if (tok(tokens, 2).size() == 15)
        f.Order = order_text(tok(tokens, 2));
    else
        return false;
    return true;
}

// A shuffle folder names its size after its "_"; gift cards have one size. Which token carries the order
// text depends on the words in the file's name.
bool shuffle_or_gift_fields(const Text& folder, const Text& file, const std::vector<Text>& tokens, size_t nt,
                            bool shuffle, Fields& f)
{
    bool l1ok = true;
    const auto l1 = split(folder, U'_', l1ok);
    f.Finish = pMatt;
    f.Border = bsBorderNo;
    if (shuffle) {
        if (!l1ok || l1.size() != 2)
            return false;
        const auto id = in_s1(l1[1]);
        if (!id)
            return false;
        f.Paper = *id;
    } else
        f.Paper = ps04x06;
    if (nt != 6 && nt != 7)
        return false;
    const bool by_token2 = shuffle
                               ? pfn::Contains(file, Lit("편집포토")) || pfn::Contains(file, Lit("월력"))
                               : pfn::Contains(file, Lit("선물사진")) || pfn::Contains(file, Lit("선물카드"));
    const Text source = tok(tokens, by_token2 ? 2 : 5);
    if (source.size() == 15)
        f.Order = order_text(source);
    return true;
}

// A bundle's size is the whole name of the folder above the photo's.
bool bundle_fields(const Text& size_folder, const std::vector<Text>& tokens, size_t nt, const Product& p,
                   Fields& f)
{
    f.Finish = p.Matte ? pMatt : p.Flex ? pFlex : pGlossy;
    f.Border = bsBorderNo;
    if (size_folder.find(U'_') != Text::npos)
        return false;
    const auto id = in_s2(size_folder);
    if (!id || nt != 7 || !bundle_text(tokens, f.Order))
        return false;
    f.Paper = *id;
    return true;
}

// The folder of a crystal, mini or standard print has four "_" parts: border, size, fit and retouch.
bool four_parts(bool l1ok, const std::vector<Text>& l1)
{
    return l1ok && l1.size() == 4;
}

// A crystal or mini print's folder begins with its border word.
TBorderStyle folder_border(bool l1ok, const std::vector<Text>& l1)
{
    return l1ok && !l1.empty() && l1[0] == Lit("유테") ? bsBorderYes : bsBorderNo;
}

bool crystal_fields(const Text& folder, const std::vector<Text>& tokens, size_t nt, Fields& f)
{
    bool l1ok = true;
    const auto l1 = split(folder, U'_', l1ok);
    f.Finish = pFlex;
    f.Border = folder_border(l1ok, l1);
    if (!four_parts(l1ok, l1))
        return false;
    const auto id = in_s2(l1[1]);
    if (!id || nt != 6 || !bundle_text(tokens, f.Order))
        return false;
    f.Paper = *id;
    return true;
}

// A mini print's folder names its border, size, fit and retouch; the folder above names the finish, and
// anything but the glossy word is matte.
bool mini_fields(const Text& folder, const Text& finish_folder, const std::vector<Text>& tokens, size_t nt,
                 Fields& f)
{
    bool l1ok = true;
    const auto l1 = split(folder, U'_', l1ok);
    f.Finish = finish_folder == Lit("유광") ? pGlossy : pMatt;
    f.Border = folder_border(l1ok, l1);
    if (!four_parts(l1ok, l1))
        return false;
    if (l1[1] == Lit("3x4"))
        f.Paper = ps03x04;
    else if (l1[1] == Lit("4x3"))
        f.Paper = ps04x03;
    else
        return false;
    f.Fit = l1[2] == Lit("페이퍼풀") ? fsPaper : fsImage;
    f.Retouch = l1[3] == Lit("보정안함") ? rtNone : rtPerfect;
    if (nt != 6 || !bundle_text(tokens, f.Order))
        return false;
    return true;
}

bool wallet_fields(const std::vector<Text>& tokens, size_t nt, bool glossy, Fields& f)
{
    f.Finish = glossy ? pGlossy : pMatt;
    f.Border = bsBorderNo;
    f.Paper = ps04x06;
    f.Fit = fsPaper;
    f.Retouch = rtNone;
    if (nt != 6)
        return false;
    if (tok(tokens, 5).size() == 15)
        f.Order = order_text(tok(tokens, 5));
    return true;
}

// A standard print's folder names its size and its retouch.
bool standard_fields(const Text& folder, const std::vector<Text>& tokens, size_t nt, bool glossy, Fields& f)
{
    bool l1ok = true;
    const auto l1 = split(folder, U'_', l1ok);
    f.Finish = glossy ? pGlossy : pMatt;
    f.Border = bsBorderNo;
    if (!four_parts(l1ok, l1))
        return false;
    const auto id = in_s1(l1[1]);
    if (!id)
        return false;
    f.Paper = *id;
    f.Fit = fsPaper;
    f.Retouch = l1[3] == Lit("보정안함") ? rtNone : rtPerfect;
    if ((nt != 6 && nt != 7) || !nonzero_number(tokens.back()))
        return false;
    Text source;
    if (nt == 6)
        source = tok(tokens, 5).size() != 15 && tok(tokens, 2).size() == 15 ? tok(tokens, 2) : tok(tokens, 5);
    else
        source = tok(tokens, 6);
    if (source.size() == 15)
        f.Order = order_text(source);
    return true;
}

// An art image's finish follows the art folder's "_"; its own folder is the size, and a 12x18 has a paper of
// its own for each finish.
bool art_fields(const Text& size_folder, const Text& art_folder, const std::vector<Text>& tokens, size_t nt,
                Fields& f)
{
    bool l2ok = true;
    const auto l2 = split(art_folder, U'_', l2ok);
    if (!l2ok || l2.size() != 2)
        return false;
    const Text kind = pfn::Upper(l2[1]);
    if (kind == Lit("CANVAS"))
        f.Finish = pCanvas;
    else if (kind == Lit("FLEX"))
        f.Finish = pFlex;
    else if (kind == Lit("MATTE"))
        f.Finish = pMatt;
    else
        return false;
    f.Border = bsBorderNo;
    if (size_folder == Lit("4x6"))
        f.Paper = ps04x06;
    else if (size_folder == Lit("8x12"))
        f.Paper = ps08x12;
    else if (size_folder == Lit("12x18"))
        f.Paper = f.Finish == pCanvas ? ps12x18c : f.Finish == pFlex ? ps12x18f : ps12x18;
    else
        return false;
    f.Fit = fsPaper;
    f.Retouch = rtNone;
    if (nt != 5 || !nonzero_number(tok(tokens, 5)))
        return false;
    if (tok(tokens, 4).size() == 15)
        f.Order = order_text(tok(tokens, 4));
    return true;
}

// The fields a photo in one of the lab's product folders (level[1] its folder, level[2] and up the folders
// above) gets from its folders and its file name; false when the folders or the name do not fit a product.
bool product_folder_fields(const Text (&level)[5], const Text (&words)[10], const Text& file,
                           const std::vector<Text>& tokens, size_t nt, Fields& f)
{
    const Product p = folder_product(level);
    const bool product = p.Any();
    if (!product && !lab_word_above(level, words))
        return false;
    const Text art = Lit("아트이미지");
    if (!product && !p.Glossy && !p.Matte && !Starts(level[2], art))
        return false;

    f.Copies = 1;
    if (p.IdPrint)
        return id_print_fields(tokens, nt, f);
    if (p.Shuffle || p.Gift)
        return shuffle_or_gift_fields(level[1], file, tokens, nt, p.Shuffle, f);
    if (p.Bundle)
        return bundle_fields(level[2], tokens, nt, p, f);
    if (p.Crystal)
        return crystal_fields(level[1], tokens, nt, f);
    if (p.Mini)
        return mini_fields(level[1], level[2], tokens, nt, f);
    if (!Starts(level[2], art) && level[1] == Lit("지갑사진"))
        return wallet_fields(tokens, nt, p.Glossy, f);
    if (!Starts(level[2], art))
        return standard_fields(level[1], tokens, nt, p.Glossy, f);
    return art_fields(level[1], level[2], tokens, nt, f);
}

// The first scheme: a photo of an order folder whose folders name the product. Nothing for a photo that
// already has a print name, one outside such a folder, or one whose folder was converted before.
std::optional<String> folder_scheme(const TDSP_Effect& Fx, int32_t Sequence, const Text& file,
                                    const Text& ext, const String& FullPath, const bool* FolderConverted)
{
    // Sequence numbers have four digits in every print name; a larger one has no place in the scheme.
    const bool sequence_fits = Sequence >= 0 && Sequence <= 9999;
    if (!sequence_fits || !pfn::Contains(pfn::Upper(pfn::Decode(FullPath)), Lit(".JPG")))
        return std::nullopt;
    // A print name in any letter case is one already: converting it again would lose its options.
    const Text at5 = pfn::Upper(Mid(file, 5, 6));
    for (const char* w : {"_Photo", "_PhotP", "_PhotS", "_Print", "_Other"})
        if (at5 == pfn::Upper(Lit(w)))
            return std::nullopt;
    Text level[5];
    for (int l = 1; l <= 4; ++l)
        level[l] = pfn::Decode(Sys_Parent_Folder_Name(FullPath, l));
    Text words[10];
    for (int w = 1; w <= 9; ++w)
        words[w] = pfn::Decode(Fx.LabSettings.Words[static_cast<size_t>(w - 1)]);
    const auto begins = [&](const Text& name, int w) { return !words[w].empty() && Starts(name, words[w]); };

    Fields f;
    bool ok = true;
    const std::vector<Text> tokens = split(file, U'_', ok);
    const size_t nt = ok ? tokens.size() : 0;
    bool done = false;

    static constexpr size_t underscore_at[] = {0, 18, 18, 16, 20, 18, 22, 18};
    bool code_folder = false;
    for (int w = 1; w <= 8 && !code_folder; ++w)
        code_folder = begins(level[1], w) &&
                      (w == 8 ? At(level[1], 17) == U'_' : first_underscore_at(level[1], underscore_at[w]));
    if (code_folder) {
        const bool converted =
            FolderConverted ? *FolderConverted : folder_has_converted(Sys_File_Folder(FullPath));
        if (converted || nt != 6)
            return std::nullopt;
        if (tok(tokens, 2) == Lit("IND")) {
            f.Finish = pGlossy;
            f.Border = bsBorderNo;
            const auto id = in_s1(tok(tokens, 3));
            if (!id)
                return std::nullopt;
            f.Paper = *id;
            f.Fit = fsPaper;
            f.Retouch = rtNone;
            f.Copies = 1;
            if (tok(tokens, 5).size() == 15) {
                f.Order = order_text(tok(tokens, 5));
                done = true;
            }
        }
    }

    if (!done && !product_folder_fields(level, words, file, tokens, nt, f))
        return std::nullopt;
    return print_name(Fx, Sequence, f, ext);
}

// The second scheme: a name of the shape "nnnnnnnn-nnnnnnnnn_*_ccc_nnn_*.ccc" that carries its options.
std::optional<String> shape_scheme(const TDSP_Effect& Fx, const String& FileName)
{
    const String bw = Str_Int_Zero_Pad(Fx.BorderWidth, 3);
    std::vector<String> t8;
    if (!Pfn_Wild_Match(pfn::Upper8(FileName), "nnnnnnnn-nnnnnnnnn_*_ccc_nnn_*.ccc", t8) || t8.size() != 7)
        return std::nullopt;
    std::vector<Text> t;
    for (const String& s : t8)
        t.push_back(pfn::Decode(s));
    const Text& opt = t[3];
    if (opt.size() != 3 || (opt[0] != U'I' && opt[0] != U'P') || (opt[1] != U'M' && opt[1] != U'U') ||
        (opt[2] != U'N' && opt[2] != U'Y') || t[4].size() != 3)
        return std::nullopt;
    int64_t seq = 1;
    if (!pfn::Digits_Value(t[5], seq))
        seq = 1;
    if (seq > 9999) // a longer prefix would no longer be a sequence prefix
        return std::nullopt;
    const TPaper_Size id = in_table(S3, t[2]).value_or(ps04x06);
    return Str_Int_Zero_Pad(static_cast<int32_t>(seq), 4) + "_Photo" + Fx.Paper_File_Code(id) + "I" +
           (opt[1] == U'M' ? "Glo_" : "Mat_") + "SN_" + (opt[2] == U'Y' ? "BY" : "BN") + "BCFFFFFFBW" + bw +
           (opt[0] == U'I' ? "FI" : "FP") + "D010X05000Y05000C00M00Y00D00CNT0" + pfn::Encode(t[4]) +
           "-OrderID" + FileName;
}

// The older form with its sequence prefix: its finish word is replaced. Nothing for any other name.
std::optional<String> finish_repair(const Text& file)
{
    if (file.size() > 80) {
        const Text word = pfn::Upper(Mid(file, 20, 7));
        // The older matte word stays matte: turning it glossy would print the customer's matte order on
        // glossy paper.
        if (word == Lit("REFLEX_") || word == Lit("RECEPT_")) {
            Text out = file;
            out.replace(19, 7, Lit(word == Lit("REFLEX_") ? "Glo_SN_" : "Mat_SN_"));
            return pfn::Encode(out);
        }
    }
    return std::nullopt;
}

} // namespace

String TDSP_Effect::convert_foreign(int32_t Sequence, const String& FileName, const String& FullPath,
                                    const bool* FolderConverted)
{
    const Text file = pfn::Decode(FileName);
    const Text ext = [&] {
        const size_t dot = file.rfind(U'.');
        return dot == Text::npos ? Text() : file.substr(dot);
    }();
    if (auto r = folder_scheme(*this, Sequence, file, ext, FullPath, FolderConverted))
        return *r;
    if (auto r = shape_scheme(*this, FileName))
        return *r;
    if (auto r = finish_repair(file))
        return *r;
    return FileName;
}

void TDSP_Effect::Pfn_Convert_Folder(const String& Folder, TOrderID& OrderID, String& OrderDate,
                                     std::vector<String>* Collisions)
{
    OrderID.clear();
    OrderDate.clear();
    String folder = Folder;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';

    std::vector<String> names;
    {
        std::error_code ec;
        fs::directory_iterator it(folder, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            const String name = it->path().filename().string();
            if (name.empty() || name[0] == '.' || !it->is_regular_file(ec))
                continue;
            const TFormat k = Fmt_From_File(name, 0);
            if (k == fmtJpg || k == fmtPNG)
                names.push_back(name);
        }
    }
    // The folder's state is taken once: the pass's own renames must not make the later photos look as if
    // the folder had been converted before.
    const bool converted_before = folder_has_converted(folder);

    for (size_t k = 0; k < names.size(); ++k) {
        const String file = Pfn_Plain_Name(names[k]);
        const String conv =
            convert_foreign(static_cast<int32_t>(k + 1), file, folder + names[k], &converted_before);
        if (conv == file)
            continue;
        // A rename never replaces a file (an existing target refuses it). Either way the new name is the
        // one the order's data is read from below.
        if (!Sys_File_Rename(folder + names[k], folder + conv)) {
            Dsp_Debug("* Convert rename failed : " + names[k] + " -> " + conv);
            if (Collisions)
                Collisions->push_back(names[k]);
        }
        names[k] = conv;
    }

    const auto cut7 = [](const Text& t) { return pfn::Encode(t.substr(0, 7)); };
    bool fixed_form = false;
    if (!names.empty()) {
        // The forms are found without regard to case; id and date are taken as written.
        const Text last = pfn::Decode(Pfn_Normalize(folder + names.back(), 0));
        const Text last_upper = pfn::Upper(last);
        const auto head_at_74 = [&](const String& code) {
            const size_t p = last_upper.find(pfn::Upper(Lit("-ORDERID" + code)));
            return p != Text::npos && p + 1 == 74;
        };
        const std::array<String, 3>& e = LabSettings.OrderEditions;
        if (!e[0].empty() && head_at_74(e[0])) {
            OrderID = cut7(Mid(last, 84, 6));
            OrderDate = pfn::Encode(Mid(last, 93, 8));
            fixed_form = true;
        } else if (!e[1].empty() && head_at_74(e[1])) {
            OrderID = cut7(Mid(last, 86, 6));
            OrderDate = pfn::Encode(Mid(last, 93, 8));
            fixed_form = true;
        } else if (!e[2].empty() && head_at_74(e[2])) {
            OrderID = cut7(Mid(last, 84, 6));
            OrderDate = pfn::Encode(Mid(last, 91, 8));
            fixed_form = true;
        } else if (head_at_74(String())) {
            OrderID = cut7(U"g" + Mid(last, 90, 5));
            OrderDate = pfn::Encode(Mid(last, 82, 8));
        }
    }
    if (fixed_form)
        return;
    String path = Folder;
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    const size_t slash = path.rfind('/');
    if (slash == String::npos)
        return;
    const Text name = pfn::Decode(path.substr(slash + 1));
    if (name.size() >= 39 && At(name, 15) == U'_' && At(name, 23) == U'_' && At(name, 29) == U'_' &&
        At(name, 37) == U'_' && At(name, 39) == U'_') {
        OrderDate = pfn::Encode(Mid(name, 1, 8));
        OrderID = cut7(Mid(name, 17, 6));
    }
}
