#include "VCL_AI_Digest.h"

#include "VCL_AI_Env.h"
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

String AI_Digest_Of_Text(const String& Digest_Text)
{
    size_t b = Digest_Text.find_first_not_of(" \t\r\n");
    if (b == String::npos || Digest_Text.size() - b < 64)
        return String();
    String want = Digest_Text.substr(b, 64);
    for (char& c : want) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return String();
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (Digest_Text.size() - b > 64 && !std::isspace(static_cast<unsigned char>(Digest_Text[b + 64])))
        return String();
    return want;
}

bool AI_Digest_Matches(const String& FileName, const String& Digest_Text)
{
    const String want = AI_Digest_Of_Text(Digest_Text);
    const String have = want.empty() ? String() : AI_File_Sha256(FileName);
    return !have.empty() && have == want;
}

TAI_Digest_Check AI_Package_Check(VCL_WinHttp::TWinHttp& Http, const String& Package_URL,
                                  const String& FileName, String& Cause)
{
    Cause.clear();
    // The session's overall limit and memory cap are set for the caller's own requests (ten minutes and
    // 64 MiB for a package list); a digest gets its own. Its silence limits are those of a download, not
    // the short answer profile of a text query: the digest lives beside the package on its own server,
    // often far away, and the profile meant for the local servers' health checks would refuse any server
    // that is not near.
    struct LimitsBack
    {
        VCL_WinHttp::TWinHttp& Http;
        int32_t Total = Http.TotalTimeout;
        int64_t Cap = Http.MemoryReplyCap;
        ~LimitsBack()
        {
            Http.TotalTimeout = Total;
            Http.MemoryReplyCap = Cap;
        }
    } limits_back{Http};
    Http.TotalTimeout = AI_Digest_Limit_Ms;
    Http.MemoryReplyCap = AI_Digest_Max_Bytes;
    TMemoryStream reply;
    if (!Http.Get_Stream(AI_Digest_URL(Package_URL), reply, "Package Digest")) {
        if (Http.Last_Timed_Out())
            Cause = "시간 초과";
        else if (Http.Last_Error().find("Too Large") != String::npos)
            Cause = "응답이 " + std::to_string(AI_Digest_Max_Bytes) + " 바이트보다 큼";
        else
            Cause = VCL_AI_Env::AI_Http_Failure(Http);
        return TAI_Digest_Check::Unfetched;
    }
    const String want =
        AI_Digest_Of_Text(String(reinterpret_cast<const char*>(reply.Memory()), size_t(reply.Size())));
    if (want.empty()) {
        Cause = "64자리 16진수의 SHA-256이 아닌 응답";
        return TAI_Digest_Check::Unfetched;
    }
    const String have = AI_File_Sha256(FileName);
    return !have.empty() && have == want ? TAI_Digest_Check::Passed : TAI_Digest_Check::Mismatch;
}
