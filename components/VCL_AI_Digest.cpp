#include "VCL_AI_Digest.h"

#include "VCL_WinHttp.h"

#include <QCryptographicHash>
#include <QFile>

#include <cctype>

String AI_Digest_URL(const String& Package_URL)
{
    String base = Package_URL;
    size_t q = base.find('?');
    if (q != String::npos)
        base.resize(q);
    return base + ".sha256";
}

String AI_File_Sha256(const String& FileName)
{
    QFile f(QString::fromStdString(FileName));
    if (!f.open(QIODevice::ReadOnly))
        return String();
    QCryptographicHash h(QCryptographicHash::Sha256);
    if (!h.addData(&f))
        return String();
    return h.result().toHex().toStdString();
}

bool AI_Digest_Matches(const String& FileName, const String& Digest_Text)
{
    size_t b = Digest_Text.find_first_not_of(" \t\r\n");
    if (b == String::npos || Digest_Text.size() - b < 64)
        return false;
    String want = Digest_Text.substr(b, 64);
    for (char& c : want) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (Digest_Text.size() - b > 64 && !std::isspace(static_cast<unsigned char>(Digest_Text[b + 64])))
        return false;
    const String have = AI_File_Sha256(FileName);
    return !have.empty() && have == want;
}

bool AI_Package_Verified(VCL_WinHttp::TWinHttp& Http, const String& Package_URL, const String& FileName)
{
    // The digest lives beside the package on its own server, often far away: the short answer profile of a
    // text query (meant for the local servers' health checks) would refuse any server that is not near.
    TStringList lines;
    if (!Http.Get_Strings(AI_Digest_URL(Package_URL), lines, "Package Digest"))
        return false;
    return AI_Digest_Matches(FileName, lines.Text());
}
