// The AI package manifest and installer against the demo shop: grammar, settings, digests, markers, the
// disk-space test and manifests that try to leave the AI folder; against a package server of the test's own,
// the packages' caps at real sizes and a stop at full speed.
#include "NetTestSupport.h"
#include "VCL_AI_Digest.h"
#include "VCL_AI_Env.h"
#include "VCL_WinHttp.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>
#include <openssl/evp.h>

using namespace VCL_AI_Env;
namespace fs = std::filesystem;

namespace {
void write(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

std::string sha256(const std::string& bytes)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

// A package under the shop's root with its published digest.
void publish(const fs::path& root, const std::string& name, const std::string& bytes, bool good_digest = true)
{
    write(root / "pkg" / name, bytes);
    write(root / "pkg" / (name + ".sha256"),
          (good_digest ? sha256(bytes) : sha256(bytes + "x")) + "  " + name + "\n");
}

std::string make_zip(const fs::path& dir, const std::string& inner_name, const std::string& inner)
{
    const fs::path zip = dir / "made.zip";
    std::string cmd = "python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w'); "
                      "z.writestr(sys.argv[2], sys.argv[3]); z.close()\" '" +
                      zip.string() + "' '" + inner_name + "' '" + inner + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
    return nettest::read_file(zip.string());
}

struct InstallFixture : ::testing::Test
{
    nettest::TempDir dir;
    fs::path root = dir.path / "site";
    fs::path ai = dir.path / "ai";
    std::unique_ptr<nettest::DemoShop> shop;
    std::unique_ptr<TAI_Env> env;
    std::vector<String> statuses;

    void start(const std::string& manifest)
    {
        write(root / "manifest.txt", manifest);
        shop = std::make_unique<nettest::DemoShop>(root.string());
        ASSERT_GT(shop->port(), 0);
        env = std::make_unique<TAI_Env>(TAI_Survey_Source{(dir.path / "none").string()}, ai.string());
        env->Info.Engines.Manifest_URL = shop->url("/manifest.txt");
        env->Http().OnStatus = [this](const VCL_WinHttp::TWinHttp_Info& i) {
            if (i.State == 1 || i.State == 3)
                statuses.push_back(i.Msg);
        };
    }
    std::string base() const { return "http://" + shop->base(); }
    bool said(const std::string& text) const
    {
        for (const String& s : statuses)
            if (s.find(text) != String::npos)
                return true;
        return false;
    }
};
} // namespace

TEST(AiManifest, EntriesAndSections)
{
    struct Case
    {
        const char* line;
        bool ok;
        uint8_t kind;
    } cases[] = {{"Pkg :: models :: Model :: http://x/a.gguf", true, pkPackage},
                 {"xcfgx :: URL_Local :: l :: http://127.0.0.1:8080", true, pkSetting},
                 {"pkgcfg :: a :: b :: c", true, pkPackage},
                 {"Note :: a :: b :: c", true, pkOther},
                 {"Pkg :: a :: b", false, pkOther},
                 {"Pkg :: a :: b :: c :: d", false, pkOther}};
    for (const Case& c : cases) {
        TAI_Pkg_Rec r;
        EXPECT_EQ(TAI_Env::Parse_Entry(c.line, r), c.ok) << c.line;
        EXPECT_EQ(r.Kind, c.kind) << c.line;
    }
    TAI_Pkg_Rec r;
    TAI_Env::Parse_Entry("Pkg :: models :: Model :: http://x/a.gguf", r);
    EXPECT_EQ(r.Sub, "models");
    EXPECT_EQ(r.Value, "http://x/a.gguf");

    TStringList lines;
    lines.SetText("// head\n[RemBG]\nPkg :: r :: r :: http://x/r.zip // comment\n[]\n[ llm ]\nnot this\n"
                  "[llm]\n\n  Cfg :: URL_Live :: l :: /alive  \n[Txt2Img]\nx\n");
    TStringList out;
    EXPECT_TRUE(TAI_Env::Read_Section(lines, "LLM", out));
    ASSERT_EQ(out.Count(), 1);
    EXPECT_EQ(out[0], "Cfg :: URL_Live :: l :: /alive");
    EXPECT_TRUE(TAI_Env::Read_Section(lines, "RemBG", out));
    ASSERT_EQ(out.Count(), 2); // "[]" is no header, so it stays a line of the section
    EXPECT_EQ(out[0], "Pkg :: r :: r :: http://x/r.zip");
    EXPECT_EQ(out[1], "[]");
    EXPECT_FALSE(TAI_Env::Read_Section(lines, "Other", out));
    EXPECT_EQ(out.Count(), 0);
}

TEST(AiManifest, DigestRule)
{
    nettest::TempDir dir;
    write(dir.path / "p.bin", "package bytes");
    const std::string d = sha256("package bytes");
    EXPECT_EQ(AI_Digest_URL("http://h/p/a.zip?x=1"), "http://h/p/a.zip.sha256");
    EXPECT_TRUE(AI_Digest_Matches(dir / "p.bin", d));
    std::string upper = d;
    for (char& c : upper)
        c = char(toupper(c));
    EXPECT_TRUE(AI_Digest_Matches(dir / "p.bin", " " + upper + "  p.bin\n"));
    EXPECT_FALSE(AI_Digest_Matches(dir / "p.bin", d.substr(0, 63)));
    EXPECT_FALSE(AI_Digest_Matches(dir / "p.bin", d + "0"));
    EXPECT_FALSE(AI_Digest_Matches(dir / "p.bin", "<html>Not Found</html>"));
    EXPECT_FALSE(AI_Digest_Matches(dir / "missing.bin", d));
}

// A published digest comes from the package's own server, which may be a long way off: one that takes longer
// than a local answer does still verifies the package, and a wrong digest from it still does not.
TEST(AiManifest, DigestFromASlowServerStillVerifies)
{
    nettest::TempDir dir;
    write(dir.path / "p.bin", "package bytes");
    for (const bool good : {true, false}) {
        const std::string body = sha256(good ? "package bytes" : "other bytes") + "  p.bin\n";
        int port = 0;
        const int fd = nettest::listen_loopback(1, port);
        std::thread server([&] {
            pollfd q{fd, POLLIN, 0};
            const int c = poll(&q, 1, 10000) == 1 ? accept(fd, nullptr, nullptr) : -1;
            if (c < 0)
                return;
            nettest::read_request_head(c, 5000);
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                      "\r\nConnection: close\r\n\r\n" + body;
            send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            close(c);
        });
        VCL_WinHttp::TWinHttp http;
        const String url = "http://127.0.0.1:" + std::to_string(port) + "/pkg/p.bin";
        String cause;
        EXPECT_EQ(AI_Package_Check(http, url, (dir.path / "p.bin").string(), cause),
                  good ? TAI_Digest_Check::Passed : TAI_Digest_Check::Mismatch)
            << good << " " << cause;
        server.join();
        close(fd);
    }
}

// A digest that could not be fetched is told apart from one that does not match, and its cause is named:
// an error status, a reply past the digest's cap (announced or not; one of exactly the cap is read), a
// server that closes without an answer, a reply that holds no digest. The component's own limits are as
// they were afterwards.
TEST(AiManifest, DigestFailuresAreNamedByTheirCause)
{
    nettest::TempDir dir;
    write(dir.path / "p.bin", "package bytes");
    const std::string good = sha256("package bytes");
    const auto ok_head = [](int64_t length) {
        return "HTTP/1.1 200 OK\r\n" +
               (length < 0 ? std::string("Connection: close") : "Content-Length: " + std::to_string(length)) +
               "\r\n\r\n";
    };
    // A digest line padded with blanks to the given size.
    const auto padded = [&](int64_t size) { return good + "  p.bin" + std::string(size_t(size) - 71, ' '); };
    const int64_t cap = AI_Digest_Max_Bytes;
    const struct
    {
        const char* name;
        std::string reply;
        TAI_Digest_Check check;
        const char* cause;
    } cases[] = {
        {"the digest", ok_head(-1) + good + "  p.bin\n", TAI_Digest_Check::Passed, ""},
        {"another digest", ok_head(-1) + sha256("other") + "\n", TAI_Digest_Check::Mismatch, ""},
        {"404", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nNot Found", TAI_Digest_Check::Unfetched,
         "HTTP 404"},
        {"500", "HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n", TAI_Digest_Check::Unfetched, "HTTP 500"},
        {"no answer", "", TAI_Digest_Check::Unfetched, "응답 없음"},
        {"exactly the cap, announced", ok_head(cap) + padded(cap), TAI_Digest_Check::Passed, ""},
        {"exactly the cap, unannounced", ok_head(-1) + padded(cap), TAI_Digest_Check::Passed, ""},
        {"past the cap, announced", ok_head(cap + 1) + padded(cap + 1), TAI_Digest_Check::Unfetched,
         "4096 바이트보다 큼"},
        {"past the cap, unannounced", ok_head(-1) + padded(cap + 1), TAI_Digest_Check::Unfetched,
         "4096 바이트보다 큼"},
        {"a page", ok_head(-1) + "<html>Not Found</html>", TAI_Digest_Check::Unfetched, "64자리 16진수"},
        {"empty", ok_head(0), TAI_Digest_Check::Unfetched, "64자리 16진수"},
        {"63 digits", ok_head(-1) + good.substr(0, 63) + "\n", TAI_Digest_Check::Unfetched, "64자리 16진수"},
    };
    VCL_WinHttp::TWinHttp http;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nettest::CaptureServer server(c.reply);
        String cause = "left over";
        EXPECT_EQ(AI_Package_Check(http,
                                   "http://127.0.0.1:" + std::to_string(server.port()) + "/pkg/p.bin?v=2",
                                   (dir.path / "p.bin").string(), cause),
                  c.check);
        EXPECT_NE(cause.find(c.cause), String::npos) << cause;
        if (c.check != TAI_Digest_Check::Unfetched) {
            EXPECT_EQ(cause, "");
        }
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0].rfind("GET /pkg/p.bin.sha256 ", 0), 0u) << server.requests()[0];
        EXPECT_EQ(http.TotalTimeout, 600000);
        EXPECT_EQ(http.MemoryReplyCap, int64_t(64) << 20);
    }
}

// A digest server that sends its text a byte every few seconds, each well inside the silence limit, is cut
// at the digest's overall limit, not at the session's ten minutes. Counted in the server's own steps: by
// the limit it has sent a few bytes of the 64, and the failure says it timed out.
TEST(AiManifest, TricklingDigestServerIsCutAtTheOverallLimit)
{
    nettest::TempDir dir;
    write(dir.path / "p.bin", "package bytes");
    const std::string text = sha256("package bytes") + "\n";
    constexpr int Step_Ms = 3000;
    constexpr int Most_Steps = 10; // 30 s: past the limit, far short of the whole text
    int port = 0;
    const int fd = nettest::listen_loopback(1, port);
    std::atomic<int> sent{0};
    std::atomic<bool> client_left{false};
    std::thread server([&] {
        pollfd q{fd, POLLIN, 0};
        const int c = poll(&q, 1, 10000) == 1 ? accept(fd, nullptr, nullptr) : -1;
        if (c < 0)
            return;
        nettest::read_request_head(c, 5000);
        const std::string head =
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(text.size()) + "\r\n\r\n";
        send(c, head.data(), head.size(), MSG_NOSIGNAL);
        for (int i = 0; i < Most_Steps; ++i) {
            if (send(c, &text[size_t(i)], 1, MSG_NOSIGNAL) != 1)
                break;
            ++sent;
            pollfd r{c, POLLIN, 0};
            char b;
            if (poll(&r, 1, Step_Ms) == 1 && recv(c, &b, 1, 0) <= 0) {
                client_left = true;
                break;
            }
        }
        close(c);
    });
    VCL_WinHttp::TWinHttp http;
    String cause;
    const TAI_Digest_Check check = AI_Package_Check(
        http, "http://127.0.0.1:" + std::to_string(port) + "/p.bin", (dir.path / "p.bin").string(), cause);
    server.join();
    close(fd);
    EXPECT_EQ(check, TAI_Digest_Check::Unfetched);
    EXPECT_NE(cause.find("시간 초과"), String::npos) << cause;
    EXPECT_TRUE(client_left) << "the client waited out all " << Most_Steps << " steps";
    // The limit falls in the server's fifth or sixth step; a step's slack either way is allowed.
    EXPECT_LE(sent.load(), AI_Digest_Limit_Ms / Step_Ms + 2);
    EXPECT_GE(sent.load(), AI_Digest_Limit_Ms / Step_Ms - 2);
}

TEST_F(InstallFixture, InstallsVerifiedPackagesOnceAndAppliesSettings)
{
    std::vector<std::string> workflow(12, "{\"x\": 1}");
    std::string wf_text;
    for (auto& l : workflow)
        wf_text += l + "\n";
    write(root / "wf_long.json", wf_text);
    publish(root, "model.gguf", std::string(5000, 'm'));
    publish(root, "engine.zip", make_zip(dir.path, "llama-server", "#!/bin/sh\n"));
    start("[LLM]\n"
          "Pkg :: models :: Model :: {B}/pkg/model.gguf\n"
          "Pkg :: llm-cpu :: Engine :: {B}/pkg/engine.zip\n"
          "Cfg :: URL_Local :: - :: http://127.0.0.1:9090\n"
          "Cfg :: URL_Server :: - :: http://10.0.0.5:8080\n"
          "Cfg :: URL_Prompt :: - :: /chat\n"
          "Cfg :: URL_Live :: - :: /alive\n"
          "[Txt2Img]\nCfg :: URL_Server :: - :: http://10.0.0.6:8188\nCfg :: URL_Json :: - :: "
          "{B}/wf_long.json\n");
    // The manifest names the shop's own address.
    std::string m = nettest::read_file((root / "manifest.txt").string());
    for (size_t p; (p = m.find("{B}")) != std::string::npos;)
        m.replace(p, 3, base());
    write(root / "manifest.txt", m);

    ASSERT_TRUE(env->Load_Manifest());
    EXPECT_TRUE(said("Packages Loaded"));
    EXPECT_FALSE(env->Engine_Complete(aeLLM));
    EXPECT_TRUE(env->Install_Engine(aeLLM));
    EXPECT_TRUE(said("New Pkg Found : Total 2"));
    EXPECT_EQ(nettest::read_file((ai / "models/model.gguf").string()), std::string(5000, 'm'));
    EXPECT_TRUE(fs::exists(ai / "llm-cpu/llama-server"));
    EXPECT_FALSE(fs::exists(ai / "llm-cpu/engine.zip"));
    EXPECT_TRUE(fs::exists(ai / "llm-cpu/engine.zip.done"));
    const std::string marker = nettest::read_file((ai / "models/model.gguf.done").string());
    EXPECT_NE(marker.find(" model.gguf\r\n"), std::string::npos);
    const TAI_Engines& e = env->Info.Engines;
    EXPECT_EQ(e.LLM.URL_Local, "http://127.0.0.1:9090");
    EXPECT_EQ(e.LLM.URL_Remote, "http://10.0.0.5:8080");
    EXPECT_EQ(e.LLM.URL_Chat, "/chat");
    EXPECT_EQ(e.LLM.URL_Health, "/alive");
    EXPECT_EQ(e.Txt2Img.URL_Server, "http://10.0.0.6:8188");
    EXPECT_EQ(e.Txt2Img.Workflow.Count(), 12);

    // Known manifest, complete engine: nothing is fetched again even with the shop gone.
    shop.reset();
    statuses.clear();
    EXPECT_TRUE(env->Ensure_Engine(aeLLM, nullptr, nullptr));
    EXPECT_TRUE(env->Engine_Complete(aeLLM));
    EXPECT_FALSE(env->Engine_Complete(7));
}

TEST_F(InstallFixture, PackageNamedLikeTheDownloadFileStaysInstalled)
{
    // The name the installer downloads under is a name a manifest may give a package too.
    publish(root, ".download.pkg", "the package itself");
    start("[LLM]\nPkg :: models :: Odd :: {B}/pkg/.download.pkg\n");
    std::string m = nettest::read_file((root / "manifest.txt").string());
    for (size_t p; (p = m.find("{B}")) != std::string::npos;)
        m.replace(p, 3, base());
    write(root / "manifest.txt", m);
    ASSERT_TRUE(env->Load_Manifest());
    EXPECT_TRUE(env->Install_Engine(aeLLM));
    EXPECT_EQ(nettest::read_file((ai / "models/.download.pkg").string()), "the package itself");
    EXPECT_TRUE(fs::exists(ai / "models/.download.pkg.done"));
    EXPECT_FALSE(fs::exists(ai / "models/.download.pkg.part"));
}

TEST_F(InstallFixture, RefusesBadDigestsPathsAndFullDisks)
{
    publish(root, "good.gguf", "good");
    publish(root, "bad.gguf", "tampered", false);
    write(root / "short.json", "{}\n");
    start("x\n[Txt2Img]\nCfg :: URL_Json :: - :: {B}/short.json\n"
          "[LLM]\nPkg :: models :: Bad :: {B}/pkg/bad.gguf\n"
          "[RemBG]\nPkg :: ../../outside :: Evil :: {B}/pkg/good.gguf\n");
    std::string m = nettest::read_file((root / "manifest.txt").string());
    for (size_t p; (p = m.find("{B}")) != std::string::npos;)
        m.replace(p, 3, base());
    write(root / "manifest.txt", m);
    const int builtin_lines = env->Info.Engines.Txt2Img.Workflow.Count();

    EXPECT_FALSE(env->Ensure_Engine(aeLLM, nullptr, nullptr));
    EXPECT_FALSE(env->Install_Engine(aeLLM));
    EXPECT_TRUE(said("Error : Package Down Fail"));
    EXPECT_FALSE(fs::exists(ai / "models/bad.gguf"));
    EXPECT_FALSE(fs::exists(ai / "models/bad.gguf.done"));
    EXPECT_FALSE(fs::exists(ai / "models/.download.pkg"));
    EXPECT_EQ(env->Info.Engines.Txt2Img.Workflow.Count(), builtin_lines); // 10 lines or fewer change nothing

    EXPECT_FALSE(env->Ensure_Engine(aeRemBG, nullptr, nullptr));
    EXPECT_FALSE(env->Install_Engine(aeRemBG));
    EXPECT_FALSE(fs::exists(dir.path / "outside"));
    EXPECT_TRUE(said("Error : Package Path"));

    // A disk with less than 1.5 times the packages' size free: no download at all.
    env->Info.Engines.LLM.Pkgs.Clear();
    env->Info.Engines.LLM.Pkgs.Add("Pkg :: models :: Good :: " + base() + "/pkg/good.gguf");
    env->Disk_Free = [](const String&) { return int64_t(5); };
    EXPECT_FALSE(env->Install_Engine(aeLLM));
    EXPECT_FALSE(fs::exists(ai / "models/good.gguf"));
    env->Disk_Free = [](const String&) { return int64_t(1) << 40; };
    EXPECT_TRUE(env->Install_Engine(aeLLM));
    EXPECT_TRUE(fs::exists(ai / "models/good.gguf.done"));

    // A package whose size query answers 0 is left out: nothing to update.
    write(root / "pkg/empty.gguf", "");
    env->Info.Engines.LLM.Pkgs.Add("Pkg :: models :: Empty :: " + base() + "/pkg/empty.gguf");
    statuses.clear();
    EXPECT_TRUE(env->Install_Engine(aeLLM));
    EXPECT_TRUE(said("No File to Update"));
}

TEST_F(InstallFixture, UnreachableOrShortManifestFails)
{
    start("only one line\n");
    EXPECT_FALSE(env->Load_Manifest());
    EXPECT_EQ(env->Info.Engines.Manifest.Count(), 0);
    env->Info.Engines.Manifest_URL = "http://127.0.0.1:9/none.txt";
    EXPECT_FALSE(env->Ensure_Engine(aeLLM, nullptr, nullptr));
}

// An error page is never a manifest or a package: a manifest at 404 fails its load, a package whose size
// query answers 404 or 500 fails the install at once (no digest fetched for it), and the problem names the
// address; a digest that does not match names the package.
TEST_F(InstallFixture, ErrorStatusFailsAtOnceAndNamesTheAddress)
{
    publish(root, "bad.gguf", "tampered", false);
    start("x\n[LLM]\nPkg :: models :: Gone :: {B}/pkg/gone.gguf\n");
    for (const char* path : {"/pkg/gone.gguf", "/pkg/bad.gguf?error=500"}) {
        env->Info.Engines.LLM.Pkgs.Clear();
        env->Info.Engines.LLM.Pkgs.Add(std::string("Pkg :: models :: Gone :: ") + base() + path);
        statuses.clear();
        EXPECT_FALSE(env->Install_Engine(aeLLM)) << path;
        EXPECT_TRUE(said("Error : Package Down Fail")) << path;
        EXPECT_NE(env->Install_Problem.find(base() + path), String::npos) << env->Install_Problem;
        EXPECT_FALSE(fs::exists(ai / "models/.download.pkg"));
    }
    env->Info.Engines.LLM.Pkgs.Clear();
    env->Info.Engines.LLM.Pkgs.Add("Pkg :: models :: Bad :: " + base() + "/pkg/bad.gguf");
    EXPECT_FALSE(env->Install_Engine(aeLLM));
    EXPECT_NE(env->Install_Problem.find("SHA-256"), String::npos) << env->Install_Problem;
    EXPECT_NE(env->Install_Problem.find(base() + "/pkg/bad.gguf"), String::npos) << env->Install_Problem;

    env->Info.Engines.Manifest.Clear();
    env->Info.Engines.Manifest_URL = shop->url("/missing-manifest.txt");
    statuses.clear();
    EXPECT_FALSE(env->Ensure_Engine(aeLLM, nullptr, nullptr));
    EXPECT_NE(env->Install_Problem.find(shop->url("/missing-manifest.txt")), String::npos);
    EXPECT_NE(env->Install_Problem.find("AIResourceServer"), String::npos);
    EXPECT_NE(env->Install_Problem.find("HTTP 404"), String::npos) << env->Install_Problem;
}

// The install's problem says which of the two went wrong with a package's digest: one that could not be
// fetched names the digest's address and why, one that does not match names the package. Neither package is
// installed.
TEST_F(InstallFixture, DigestNotFetchedIsToldApartFromOneThatDoesNotMatch)
{
    write(root / "pkg/nodigest.gguf", "unsigned");
    publish(root, "bad.gguf", "tampered", false);
    start("x\n[LLM]\n");
    const struct
    {
        std::string path;
        std::string problem;
    } cases[] = {
        {"/pkg/nodigest.gguf", "AI 패키지의 공개된 SHA-256을 받지 못했습니다: " + base() +
                                   "/pkg/nodigest.gguf (" + base() + "/pkg/nodigest.gguf.sha256, HTTP 404)"},
        {"/pkg/bad.gguf", "AI 패키지가 공개된 SHA-256과 맞지 않습니다: " + base() + "/pkg/bad.gguf (" +
                              base() + "/pkg/bad.gguf.sha256)"},
    };
    for (const auto& c : cases) {
        env->Info.Engines.LLM.Pkgs.Clear();
        env->Info.Engines.LLM.Pkgs.Add("Pkg :: models :: One :: " + base() + c.path);
        EXPECT_FALSE(env->Install_Engine(aeLLM)) << c.path;
        EXPECT_EQ(env->Install_Problem, c.problem);
        EXPECT_TRUE(!fs::exists(ai / "models") || fs::is_empty(ai / "models")) << c.path;
    }
}

namespace {
constexpr int64_t KiB = 1024, MiB = KiB << 10, GiB = MiB << 10;
constexpr int64_t Chunk = 64 * KiB; // the most the component reads from its buffer and writes at a time

// One package, "/pkg/model.gguf", on a server of the test's own on 127.0.0.1. Its size query announces
// Announced bytes; its download sends Body bytes as fast as loopback takes them, with Length as its
// Content-Length (none when negative), and stops early only when the client leaves or stops reading for
// five seconds. The digest published beside it is that of the bytes sent, so a download that arrives whole
// passes it; a body of more than 1 GiB is sent only to be refused and has none.
struct PackagePlan
{
    int64_t Announced;
    int64_t Body;
    int64_t Length = -1;
};

class PackageServer
{
public:
    explicit PackageServer(const PackagePlan& plan) : m_plan(plan)
    {
        std::mt19937 random(7);
        for (char& c : m_block)
            c = char(random());
        if (plan.Body <= GiB)
            m_digest = body_digest(); // made before it is asked for, so the digest's answer waits for nothing
        m_fd = nettest::listen_loopback(8, m_port);
        m_thread = std::thread([this] { run(); });
    }
    ~PackageServer()
    {
        m_stop = true;
        shutdown(m_fd, SHUT_RDWR);
        close(m_fd);
        m_thread.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/pkg/model.gguf"; }
    // Bytes of the download's body sent so far.
    int64_t sent() const { return m_sent; }

private:
    void run()
    {
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 100) != 1)
                continue;
            const int c = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            timeval limit{5, 0}; // a client that stops reading without closing cannot hold the test
            setsockopt(c, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
            const std::string head = nettest::read_request_head(c, 1000);
            const bool digest = head.find(".sha256") != std::string::npos;
            std::string reply;
            if (head.rfind("HEAD ", 0) == 0)
                reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(m_plan.Announced) +
                        "\r\nConnection: close\r\n\r\n";
            else if (digest && m_digest.empty())
                reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            else if (digest)
                reply = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + m_digest + "  model.gguf\n";
            else
                reply = "HTTP/1.1 200 OK\r\n" +
                        (m_plan.Length >= 0 ? "Content-Length: " + std::to_string(m_plan.Length) + "\r\n"
                                            : std::string()) +
                        "Connection: close\r\n\r\n";
            send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            if (head.rfind("GET ", 0) == 0 && !digest) {
                const int64_t block = int64_t(m_block.size());
                while (!m_stop && m_sent < m_plan.Body) {
                    const int64_t at = m_sent % block;
                    const size_t n = size_t(std::min(block - at, m_plan.Body - m_sent));
                    const ssize_t done = send(c, m_block.data() + at, n, MSG_NOSIGNAL);
                    if (done <= 0)
                        break;
                    m_sent += done;
                }
            }
            close(c);
        }
    }
    // The body is the one block over and over, cut at Body; OpenSSL hashes it several times faster than Qt.
    std::string body_digest() const
    {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
        for (int64_t at = 0; at < m_plan.Body; at += int64_t(m_block.size()))
            EVP_DigestUpdate(ctx, m_block.data(),
                             size_t(std::min<int64_t>(int64_t(m_block.size()), m_plan.Body - at)));
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        EVP_DigestFinal_ex(ctx, md, &n);
        EVP_MD_CTX_free(ctx);
        return QByteArray(reinterpret_cast<const char*>(md), int(n)).toHex().toStdString();
    }

    PackagePlan m_plan;
    std::string m_block = std::string(size_t(MiB), '\0');
    std::string m_digest;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int64_t> m_sent{0};
    std::thread m_thread;
};

// An installer of the one package over its own folder; the disk always has room.
struct OnePackage
{
    nettest::TempDir dir;
    PackageServer server;
    TAI_Env env;
    explicit OnePackage(const PackagePlan& plan)
        : server(plan), env(TAI_Survey_Source{(dir.path / "none").string()}, (dir.path / "ai").string())
    {
        env.Info.Engines.LLM.Pkgs.Add("Pkg :: models :: Model :: " + server.url());
        env.Disk_Free = [](const String&) { return int64_t(1) << 40; };
    }
    fs::path ai() const { return dir.path / "ai"; }
    // Bytes in the files under the AI folder, the download's part among them.
    int64_t bytes_on_disk() const
    {
        int64_t n = 0;
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(ai(), ec))
            if (e.is_regular_file(ec))
                if (const uintmax_t size = e.file_size(ec); !ec)
                    n += int64_t(size);
        return n;
    }
    void expect_nothing_left() const
    {
        for (const auto& e : fs::recursive_directory_iterator(ai()))
            EXPECT_FALSE(e.is_regular_file()) << e.path(); // no part, no package, no marker
    }
};
} // namespace

// The cap of a package from the size its query announced, worked out here from the rule (the size, 1/256 of
// it and 64 KiB), and 16 GiB when no size was announced.
TEST(AiPackageCap, CapIsTheAnnouncedSizeAndItsMargin)
{
    const struct
    {
        int64_t announced, cap;
    } cases[] = {
        {256, 65'793},                  // 256 + 1 + 65,536
        {209'715'200, 210'599'936},     // 200 MiB: + 819,200 + 65,536
        {3'221'225'472, 3'233'873'920}, // 3 GiB: + 12,582,912 + 65,536
        {0, 17'179'869'184},            // no size: 16 GiB
        {-1, 17'179'869'184},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AI_Package_Cap(c.announced), c.cap) << c.announced;
}

// A package is held to the size its query announced (and a small margin): a download that goes on past it
// fails at once, its part removed, and the install names the address; a download that announces more in its
// own head fails before a byte is written.
TEST(AiPackageCap, DownloadPastTheAnnouncedSizeFails)
{
    // The most the server sends, so that the test ends whatever the client does.
    constexpr int64_t Bound = 64 * MiB;
    for (const bool huge : {false, true}) {
        SCOPED_TRACE(huge ? "announced 3,145,728,000 bytes" : "no length");
        OnePackage pkg({5000, Bound, huge ? 3'145'728'000 : -1});
        const int64_t before = pkg.env.Http().Info().Bytes_Done;
        EXPECT_FALSE(pkg.env.Install_Engine(aeLLM));
        const int64_t written = pkg.env.Http().Info().Bytes_Done - before;
        EXPECT_LE(written, 5'000 + 20 + 65'536); // 1/256 of 5,000 rounded up
        EXPECT_LT(pkg.server.sent(), Bound / 4) << "the download did not stop at its cap";
        EXPECT_NE(pkg.env.Install_Problem.find(pkg.server.url()), String::npos) << pkg.env.Install_Problem;
        EXPECT_NE(pkg.env.Install_Problem.find("너무 큼"), String::npos) << pkg.env.Install_Problem;
        EXPECT_EQ(pkg.env.Http().FileReplyCap, 0); // the component's own setting again
        pkg.expect_nothing_left();
    }
}

// A package of 200 MiB, streamed whole: its cap is 209,715,200 + 819,200 + 65,536 = 210,599,936 bytes. As
// much as announced, or as much as the cap, installs; one byte more fails with at most the cap written (as
// the stream passes it) or none (when the download's head announces it), and nothing stays on the disk.
TEST(AiPackageCap, TwoHundredMiBPackageIsHeldToItsCapToTheByte)
{
    constexpr int64_t announced = 209'715'200, cap = 210'599'936;
    static_assert(announced == 200 * MiB);
    const struct
    {
        const char* name;
        PackagePlan plan;
        bool installs;
    } cases[] = {
        {"the announced size, no length", {announced, announced}, true},
        {"the cap, announced in the head", {announced, cap, cap}, true},
        {"a byte past the cap, no length", {announced, cap + 1}, false},
        {"a byte past the cap, announced in the head", {announced, cap + 1, cap + 1}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OnePackage pkg(c.plan);
        const int64_t before = pkg.env.Http().Info().Bytes_Done;
        EXPECT_EQ(pkg.env.Install_Engine(aeLLM), c.installs) << pkg.env.Install_Problem;
        const int64_t written = pkg.env.Http().Info().Bytes_Done - before;
        const fs::path model = pkg.ai() / "models/model.gguf";
        if (c.installs) {
            // The component counts every byte it reads: the package, then its published digest line.
            EXPECT_EQ(written, c.plan.Body + int64_t(sizeof "  model.gguf\n" - 1 + 64));
            std::error_code ec;
            EXPECT_EQ(int64_t(fs::file_size(model, ec)), c.plan.Body);
            EXPECT_TRUE(fs::exists(model.string() + ".done"));
            continue;
        }
        EXPECT_LE(written, c.plan.Length < 0 ? cap : 0);
        EXPECT_NE(pkg.env.Install_Problem.find("너무 큼"), String::npos) << pkg.env.Install_Problem;
        pkg.expect_nothing_left();
    }
}

// A package of 3 GiB: its cap, 3,221,225,472 + 12,582,912 + 65,536 = 3,233,873,920 bytes, is past what a
// signed 32-bit count holds. A download whose head announces exactly the cap is taken (the server then sends
// 4 MiB of it and leaves, so it fails short, not as too large); one byte more is refused before a byte is
// written.
TEST(AiPackageCap, ThreeGiBPackageIsHeldToItsCapByTheDownloadsHead)
{
    constexpr int64_t announced = 3'221'225'472, cap = 3'233'873'920;
    static_assert(announced == 3 * GiB);
    for (const int64_t length : {cap, cap + 1}) {
        SCOPED_TRACE(length);
        OnePackage pkg({announced, 4 * MiB, length});
        const int64_t before = pkg.env.Http().Info().Bytes_Done;
        EXPECT_FALSE(pkg.env.Install_Engine(aeLLM));
        const int64_t written = pkg.env.Http().Info().Bytes_Done - before;
        const bool too_large = pkg.env.Install_Problem.find("너무 큼") != String::npos;
        if (length == cap) {
            EXPECT_GT(written, 0);
            EXPECT_FALSE(too_large) << pkg.env.Install_Problem;
        } else {
            EXPECT_EQ(written, 0);
            EXPECT_TRUE(too_large) << pkg.env.Install_Problem;
        }
        pkg.expect_nothing_left();
    }
}

// The same at 3 GiB over the whole stream, its count of bytes past what a signed 32-bit count holds: a
// stream that goes on past the cap fails at it, with more than the announced size and at most the cap
// written, and the server is left with the rest unsent.
TEST(AiPackageLarge, ThreeGiBStreamFailsAtItsCap)
{
    constexpr int64_t announced = 3'221'225'472, cap = 3'233'873'920;
    OnePackage pkg({announced, cap + 64 * MiB});
    const int64_t before = pkg.env.Http().Info().Bytes_Done;
    EXPECT_FALSE(pkg.env.Install_Engine(aeLLM));
    const int64_t written = pkg.env.Http().Info().Bytes_Done - before;
    EXPECT_GT(written, announced);
    EXPECT_LE(written, cap);
    EXPECT_LT(pkg.server.sent(), cap + 32 * MiB) << "the download did not stop at its cap";
    EXPECT_NE(pkg.env.Install_Problem.find("너무 큼"), String::npos) << pkg.env.Install_Problem;
    pkg.expect_nothing_left();
}

// A stop asked while a big package streams as fast as loopback goes ends the download at the next chunk:
// after the stop at most a few chunks more are written, the part is removed and the install fails as
// stopped. The stop comes when the line holds more than those few chunks; the download takes every byte the
// line holds before it finds it empty, so a stop looked at only while it waits for bytes would write them
// all first.
TEST(AiPackageStop, StopAtFullSpeedEndsTheDownloadAtTheNextChunk)
{
    constexpr int64_t size = 128 * MiB, bound = 4 * Chunk;
    OnePackage pkg({size, size, size});
    int64_t on_disk_at_stop = -1, sent_at_stop = -1;
    std::vector<String> errors;
    pkg.env.Http().OnStatus = [&](const VCL_WinHttp::TWinHttp_Info& i) {
        if (i.State == 3)
            errors.push_back(i.Msg);
        if (i.State != 2 || on_disk_at_stop >= 0 || i.Bytes_Done < size / 8)
            return;
        // Sent before the stop, on the disk after it: the line held no more than the difference. A moment
        // when the server is behind is passed over, up to half the package.
        const int64_t sent = pkg.server.sent();
        if (sent - pkg.bytes_on_disk() <= 2 * bound && i.Bytes_Done < size / 2)
            return;
        sent_at_stop = sent;
        pkg.env.Http().Cancel();
        on_disk_at_stop = pkg.bytes_on_disk();
    };
    const int64_t before = pkg.env.Http().Info().Bytes_Done;
    EXPECT_FALSE(pkg.env.Install_Engine(aeLLM));
    const int64_t written = pkg.env.Http().Info().Bytes_Done - before;
    ASSERT_GE(on_disk_at_stop, 0) << "no progress came";
    std::printf("[ stop     ] %lld bytes on the disk at the stop, %lld sent, %lld written in all\n",
                (long long)on_disk_at_stop, (long long)sent_at_stop, (long long)written);
    EXPECT_GT(sent_at_stop - on_disk_at_stop, bound) << "the line was not full at the stop";
    EXPECT_LE(written - on_disk_at_stop, bound) << "the download went on after its stop";
    EXPECT_EQ(errors, (std::vector<String>{"Error : User Stop", "Error : Package Down Fail"}));
    pkg.expect_nothing_left();
}

#include "VCL_AI_Env_Form_Install.h"

#include <QPlainTextEdit>
#include <QProgressBar>

TEST(AiInstallForm, ClosesOnlyWhenAllowed)
{
    TForm_AI_Install form;
    EXPECT_EQ(form.width(), 422);
    EXPECT_EQ(form.height(), 154);
    EXPECT_TRUE(form.Memo->isReadOnly());
    form.show();
    form.close();
    EXPECT_TRUE(form.isVisible());
    form.May_Close = true;
    form.close();
    EXPECT_FALSE(form.isVisible());
}
