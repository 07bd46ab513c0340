// Start-up to the log-in page: Quillon against the demo shop, from process start to the log-in page's load
// finishing (its log line "[App] Web:Navi.Complete:"), beside startup_min_page, the least Qt WebEngine
// program that shows the same page (its "LOADED" line). Each kind starts on a first start (a fresh home: no
// working tree, no fonts unpacked, no browser profile) and on a later start (a home kept from an earlier
// start). The kinds run in interleaved rounds so that the load of a shared machine falls on all of them; the
// medians and the two ratios are printed at the end.
//
//   QN_STARTUP_ROUNDS=N            rounds (default 7)
//   QN_STARTUP_BASELINE_EXE=PATH   another Quillon build measured in the same rounds (before/after figures)
#include "../tests/components/NetTestSupport.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>

#ifndef QN_QUILLON_EXE
#define QN_QUILLON_EXE ""
#endif
#ifndef QN_MIN_PAGE_EXE
#define QN_MIN_PAGE_EXE ""
#endif
#ifndef QN_DEMO_CONTENT_EXE
#define QN_DEMO_CONTENT_EXE ""
#endif

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int Wait_Ms = 60000;

struct Program
{
    std::string name;
    std::string exe;
    bool quillon = true;
};

// One start: the process group it made is ended (SIGTERM, then SIGKILL for what is left) before it returns.
// Returns the seconds to the page's load, or a negative value when the page never finished.
double start_once(const Program& prog, const fs::path& home, const std::string& shop, std::string& error)
{
    fs::create_directories(home / "run");
    fs::permissions(home / "run", fs::perms::owner_all, fs::perm_options::replace);
    const fs::path log = home / ".local/share/Pelworth/Provider/Quillon/log.txt";
    std::error_code ec;
    fs::remove(log, ec); // a kept home's log holds the earlier start's lines

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        if (v.rfind("HOME=", 0) == 0 || v.rfind("XDG_", 0) == 0 || v.rfind("QT_QPA_PLATFORM=", 0) == 0 ||
            v.rfind("QN_", 0) == 0)
            continue;
        env.push_back(v);
    }
    env.push_back("HOME=" + home.string());
    env.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
    env.push_back("XDG_DATA_HOME=" + (home / ".local/share").string());
    env.push_back("XDG_CACHE_HOME=" + (home / ".cache").string());
    env.push_back("XDG_RUNTIME_DIR=" + (home / "run").string());
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("QN_CONFIG_SERVER=" + shop);
    env.push_back("QN_TEMPLATE_LAYOUT_SERVER=" + shop);
    std::vector<char*> envp;
    for (auto& v : env)
        envp.push_back(v.data());
    envp.push_back(nullptr);

    std::vector<std::string> args{prog.exe};
    if (!prog.quillon)
        args.push_back(shop + "/shop/login.html?auto=&shopid=");
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    const Clock::time_point t0 = Clock::now();
    const int rc = posix_spawn(&pid, prog.exe.c_str(), &fa, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        error = "cannot start " + prog.exe;
        return -1;
    }

    double seconds = -1;
    std::string out;
    off_t seen = 0;
    while (Clock::now() - t0 < std::chrono::milliseconds(Wait_Ms)) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 1) == 1) {
            char buf[256];
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n > 0)
                out.append(buf, size_t(n));
            else
                p.fd = -1;
        }
        bool done = false;
        if (prog.quillon) {
            struct stat st
            {
            };
            if (::stat(log.c_str(), &st) == 0 && st.st_size != seen) {
                seen = st.st_size;
                done = nettest::read_file(log.string()).find("[App] Web:Navi.Complete:") != std::string::npos;
            }
        } else {
            done = out.find("LOADED") != std::string::npos;
        }
        if (done) {
            seconds = std::chrono::duration<double>(Clock::now() - t0).count();
            break;
        }
        siginfo_t info{};
        if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
            error = prog.name + " ended before the page finished";
            break;
        }
    }
    if (seconds < 0 && error.empty())
        error = prog.name + ": the page did not finish within the wait";
    close(fds[0]);
    if (pid > 0) {
        // The leader is waited for without reaping it, so that its group id stays this start's until the
        // engine's helpers (same group) are ended too.
        kill(-pid, SIGTERM);
        const Clock::time_point t1 = Clock::now();
        siginfo_t info{};
        while (true) {
            info.si_pid = 0;
            if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
                break;
            if (Clock::now() - t1 > std::chrono::seconds(10))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        kill(-pid, SIGKILL);
        int st;
        waitpid(pid, &st, 0);
    }
    return seconds;
}

struct Kind
{
    Program prog;
    bool first; // a fresh home each start
    std::vector<double> seconds;
    std::string label() const { return prog.name + (first ? " first start" : " later start"); }
};

struct Fixture
{
    nettest::TempDir dir;
    pid_t shop_pid = -1;
    std::string shop;
    std::vector<Kind> kinds;
    int rounds = 7;
    int fresh = 0;

    Fixture()
    {
        if (const char* r = std::getenv("QN_STARTUP_ROUNDS"))
            rounds = std::max(1, std::atoi(r));
        // The designs and resources the editor fetches at its start, made by the shop's content tool.
        const std::string content = dir / "content";
        const std::string cmd = std::string(QN_DEMO_CONTENT_EXE) + " '" + content + "' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0)
            throw std::runtime_error("the demo shop's content tool failed");
        const int port =
            nettest::start_port_server({"python3", nettest::source_dir() + "/tools/demo-shop/shop.py",
                                        "--port", "0", "--content", content, "--store", dir / "store"},
                                       shop_pid);
        if (port == 0)
            throw std::runtime_error("the demo shop did not start");
        shop = "http://127.0.0.1:" + std::to_string(port);

        // Each program runs from a folder of its own, so that its instance counter is this run's alone.
        std::vector<Program> progs;
        auto add = [&](const std::string& name, const std::string& exe, bool quillon) {
            const fs::path bin =
                dir.path / ("bin_" + std::to_string(progs.size())) / fs::path(exe).filename();
            fs::create_directories(bin.parent_path());
            fs::copy_file(exe, bin);
            progs.push_back({name, bin.string(), quillon});
        };
        add("Quillon", QN_QUILLON_EXE, true);
        if (const char* b = std::getenv("QN_STARTUP_BASELINE_EXE"); b && *b)
            add("baseline", b, true);
        add("minimal page", QN_MIN_PAGE_EXE, false);
        for (const Program& p : progs) {
            kinds.push_back({p, true, {}});
            kinds.push_back({p, false, {}});
        }
        // The kept homes get their first start here, unmeasured.
        for (const Kind& k : kinds)
            if (!k.first)
                run(k, false);
        for (int r = 0; r < rounds; ++r)
            for (size_t i = 0; i < kinds.size(); ++i) {
                Kind& k = kinds[(i + size_t(r)) % kinds.size()];
                k.seconds.push_back(run(k, true));
            }
    }

    ~Fixture()
    {
        if (shop_pid > 0) {
            kill(shop_pid, SIGTERM);
            int st;
            waitpid(shop_pid, &st, 0);
        }
    }

    double run(const Kind& k, bool measured)
    {
        const fs::path home =
            k.first ? dir.path / ("fresh_" + std::to_string(fresh++)) : dir.path / ("kept_" + k.prog.name);
        std::string error;
        const double s = start_once(k.prog, home, shop, error);
        if (s < 0)
            throw std::runtime_error(error);
        if (k.first) {
            std::error_code ec;
            fs::remove_all(home, ec);
        }
        (void)measured;
        return s;
    }

    const Kind* find(const std::string& name, bool first) const
    {
        for (const Kind& k : kinds)
            if (k.prog.name == name && k.first == first)
                return &k;
        return nullptr;
    }
};

std::unique_ptr<Fixture> g_fixture;

Fixture& fixture()
{
    if (!g_fixture)
        g_fixture = std::make_unique<Fixture>();
    return *g_fixture;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void BM_Startup(benchmark::State& state, size_t kind)
{
    const Kind& k = fixture().kinds[kind];
    size_t i = 0;
    for (auto _ : state)
        state.SetIterationTime(k.seconds[i++ % k.seconds.size()]);
    state.counters["median_ms"] = median(k.seconds) * 1000;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    setenv("QN_SOURCE_DIR", QN_SOURCE_DIR, 0);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    try {
        Fixture& f = fixture();
        for (size_t i = 0; i < f.kinds.size(); ++i)
            benchmark::RegisterBenchmark(("BM_Startup/" + f.kinds[i].label()).c_str(), BM_Startup, i)
                ->UseManualTime()
                ->Iterations(f.rounds)
                ->Unit(benchmark::kMillisecond);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_Startup: %s\n", e.what());
        g_fixture.reset();
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    Fixture& f = fixture();
    std::printf("\nmedians over %d interleaved rounds:\n", f.rounds);
    for (const Kind& k : f.kinds)
        std::printf("  %-28s %8.0f ms\n", k.label().c_str(), median(k.seconds) * 1000);
    const Kind* min_first = f.find("minimal page", true);
    const Kind* min_later = f.find("minimal page", false);
    for (const char* name : {"Quillon", "baseline"}) {
        const Kind* first = f.find(name, true);
        const Kind* later = f.find(name, false);
        if (!first || !later)
            continue;
        std::printf("  %s / minimal page: first start %.2fx, later start %.2fx\n", name,
                    median(first->seconds) / median(min_first->seconds),
                    median(later->seconds) / median(min_later->seconds));
    }
    benchmark::Shutdown();
    g_fixture.reset();
    return 0;
}
