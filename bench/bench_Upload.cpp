// Upload time of TWebXfer over loopback to the demo shop, beside curl -F of the same file to the same server
// in the same rounds. A round sends the file once each way, one after the other, and which goes first
// alternates, so that a load on the shared machine and a cold page cache fall on both sides alike. The
// table's one row is TWebXfer's mean time, with curl's mean over the same rounds (curl_ms) and the median of
// the rounds' time ratios (ratio) beside it; the line after it gives the medians (goal: ratio <= 1.05).
#include "VCL_WebXfer.h"

#include "../tests/components/NetTestSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr size_t File_Size = size_t(200) << 20;

struct Fixture
{
    nettest::TempDir dir;
    std::string file = dir / "upload.bin";
    std::unique_ptr<nettest::DemoShop> shop;
    Fixture()
    {
        nettest::write_random_file(file, File_Size);
        shop = std::make_unique<nettest::DemoShop>(dir / "root",
                                                   std::vector<std::string>{"--store", dir / "store"});
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

// One upload each way; the seconds it took, or a negative number when it failed.
double webxfer_upload(Fixture& f)
{
    VCL_WebXfer::TWebXfer x;
    x.Host = f.shop->base() + "/editor/qlGet.asp?param=upload";
    x.XferFiles.Add(f.file);
    x.OnStatus = [](const VCL_WebXfer::TXferStatus&) {};
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = x.Xfer_Start();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return ok ? s : -1;
}

double curl_upload(Fixture& f)
{
    const std::string cmd =
        "curl -s -o /dev/null -F 'KeyID=P230101120000$1$1$123456789' -F uploadType=cart -F 'upload=@" +
        f.file + "' 'http://" + f.shop->base() + "/editor/qlGet.asp?param=upload'";
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = std::system(cmd.c_str()) == 0;
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return ok ? s : -1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t h = v.size() / 2;
    return v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
}

// The rounds of the last run of the benchmark, for the line printed after the table.
struct Rounds
{
    std::vector<double> ours, theirs, ratio;
    bool failed = false;
};

Rounds& rounds()
{
    static Rounds r;
    return r;
}

void BM_Upload_Interleaved(benchmark::State& state)
{
    Fixture& f = fixture();
    Rounds& r = rounds();
    r = Rounds();
    if (f.shop->port() == 0) {
        r.failed = true;
        state.SkipWithError(("the demo shop did not start from " + nettest::source_dir()).c_str());
        return;
    }
    double theirs_ms = 0;
    for (auto _ : state) {
        const bool curl_first = r.ratio.size() % 2;
        const double a = curl_first ? curl_upload(f) : webxfer_upload(f);
        const double b = curl_first ? webxfer_upload(f) : curl_upload(f);
        const double w = curl_first ? b : a, c = curl_first ? a : b;
        if (w < 0 || c < 0) {
            r.failed = true;
            state.SkipWithError(w < 0 ? "TWebXfer's upload failed" : "curl failed");
            break;
        }
        r.ours.push_back(w);
        r.theirs.push_back(c);
        r.ratio.push_back(w / c);
        theirs_ms += 1000 * c;
        state.SetIterationTime(w);
    }
    if (r.failed)
        return;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(File_Size));
    state.counters["curl_ms"] = benchmark::Counter(theirs_ms, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = median(r.ratio);
}

} // namespace

// --ratio_rounds=N sets the interleaved rounds (7 unless told).
int main(int argc, char** argv)
{
    int rounds_asked = 7;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--ratio_rounds=", 15) == 0) {
            rounds_asked = std::max(1, std::atoi(argv[i] + 15));
            std::copy(argv + i + 1, argv + argc, argv + i);
            --argc;
            --i;
        }
    // The demo shop is found in the source tree the program was built from, wherever it is started.
    setenv("QN_SOURCE_DIR", QN_SOURCE_DIR, 0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RegisterBenchmark("BM_Upload_Interleaved", BM_Upload_Interleaved)
        ->UseManualTime()
        ->Iterations(rounds_asked)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const Rounds& r = rounds();
    if (r.failed)
        return 1;
    if (r.ratio.empty())
        return 0;
    const double mb = double(File_Size) / (1 << 20);
    std::printf("TWebXfer %.0f ms (%.0f MB/s), curl -F %.0f ms (%.0f MB/s); time ratio %.3f, median of %zu "
                "interleaved rounds (rounds %.3f..%.3f; goal <= 1.05)\n",
                1000 * median(r.ours), mb / median(r.ours), 1000 * median(r.theirs), mb / median(r.theirs),
                median(r.ratio), r.ratio.size(), *std::min_element(r.ratio.begin(), r.ratio.end()),
                *std::max_element(r.ratio.begin(), r.ratio.end()));
    return 0;
}
