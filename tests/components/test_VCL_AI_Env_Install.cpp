// The AI package manifest and installer against the demo shop: grammar, settings, digests, markers, the
// disk-space test and manifests that try to leave the AI folder.
#include "NetTestSupport.h"
#include "VCL_AI_Digest.h"
#include "VCL_AI_Env.h"
#include "VCL_WinHttp.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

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

namespace {
// Announces a package of 5,000 bytes to the size query, then answers the download with far more: without a
// length (streamed until the connection ends) or with a length of 3,145,728,000. It streams at most Bound
// bytes, so the test ends whatever the client does, and counts what it sent.
class EndlessPackageServer
{
public:
    static constexpr int64_t Bound = int64_t(64) << 20;
    explicit EndlessPackageServer(bool announce_huge) : m_huge(announce_huge)
    {
        m_fd = nettest::listen_loopback(8, m_port);
        m_thread = std::thread([this] { run(); });
    }
    ~EndlessPackageServer()
    {
        m_stop = true;
        shutdown(m_fd, SHUT_RDWR);
        close(m_fd);
        m_thread.join();
    }
    std::string url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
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
            std::string reply;
            if (head.rfind("HEAD ", 0) == 0)
                reply = "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nConnection: close\r\n\r\n";
            else if (head.find(".sha256") != std::string::npos)
                reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            else
                reply = std::string("HTTP/1.1 200 OK\r\n") +
                        (m_huge ? "Content-Length: 3145728000\r\n" : "") + "Connection: close\r\n\r\n";
            send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            if (head.rfind("GET ", 0) == 0 && head.find(".sha256") == std::string::npos) {
                const std::string block(64 << 10, 'p');
                while (!m_stop && m_sent < Bound) {
                    const ssize_t n = send(c, block.data(), block.size(), MSG_NOSIGNAL);
                    if (n <= 0)
                        break;
                    m_sent += n;
                }
            }
            close(c);
        }
    }

    bool m_huge;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int64_t> m_sent{0};
    std::thread m_thread;
};
} // namespace

// A package is held to the size its query announced (and a small margin): a download that goes on past it
// fails at once, its part removed, and the install names the address; a download that announces more in its
// own head fails before a byte is written.
TEST(AiPackageCap, DownloadPastTheAnnouncedSizeFails)
{
    EXPECT_EQ(AI_Package_Cap(0), AI_Package_Max_Bytes);
    EXPECT_GE(AI_Package_Cap(5000), 5000);
    EXPECT_LE(AI_Package_Cap(5000), 5000 + (int64_t(128) << 10));
    for (const bool huge : {false, true}) {
        SCOPED_TRACE(huge ? "announced 3,145,728,000 bytes" : "no length");
        nettest::TempDir dir;
        EndlessPackageServer server(huge);
        TAI_Env env(TAI_Survey_Source{(dir.path / "none").string()}, (dir.path / "ai").string());
        env.Info.Engines.LLM.Pkgs.Add("Pkg :: models :: Model :: " + server.url("/pkg/model.gguf"));
        const int64_t before = env.Http().Info().Bytes_Done;
        EXPECT_FALSE(env.Install_Engine(aeLLM));
        const int64_t written = env.Http().Info().Bytes_Done - before;
        EXPECT_LE(written, AI_Package_Cap(5000));
        EXPECT_LT(server.sent(), EndlessPackageServer::Bound / 4) << "the download did not stop at its cap";
        EXPECT_NE(env.Install_Problem.find(server.url("/pkg/model.gguf")), String::npos)
            << env.Install_Problem;
        EXPECT_NE(env.Install_Problem.find("너무 큼"), String::npos) << env.Install_Problem;
        EXPECT_EQ(env.Http().FileReplyCap, 0); // the component's own setting again
        for (const auto& e : fs::recursive_directory_iterator(dir.path / "ai"))
            EXPECT_FALSE(e.is_regular_file()) << e.path(); // no part, no package, no marker
    }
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
