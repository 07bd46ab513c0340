// Upload time of TWebXfer over loopback to the demo shop, beside curl -F of the same file to the same server
// in the same run. Printed at the end: the median over interleaved rounds of TWebXfer's time / curl's time
// (goal <= 1.05), so that a load on the shared machine falls on both sides of a round alike.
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

void BM_WebXfer_Upload(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        const double s = webxfer_upload(f);
        if (s < 0)
            state.SkipWithError("upload failed");
        state.SetIterationTime(std::max(s, 0.0));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(File_Size));
}

void BM_Curl_Upload(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        const double s = curl_upload(f);
        if (s < 0)
            state.SkipWithError("curl failed");
        state.SetIterationTime(std::max(s, 0.0));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(File_Size));
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t h = v.size() / 2;
    return v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
}

} // namespace

BENCHMARK(BM_Curl_Upload)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WebXfer_Upload)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

// --ratio_rounds=N sets the interleaved rounds after the table (7 unless told).
int main(int argc, char** argv)
{
    int rounds = 7;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--ratio_rounds=", 15) == 0) {
            rounds = std::max(1, std::atoi(argv[i] + 15));
            std::copy(argv + i + 1, argv + argc, argv + i);
            --argc;
            --i;
        }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Fixture& f = fixture();
    std::vector<double> ours, theirs, ratio;
    for (int r = 0; r < rounds; ++r) {
        // Alternate which side goes first, so that neither always follows the other's cache traffic.
        const double a = r % 2 ? curl_upload(f) : webxfer_upload(f);
        const double b = r % 2 ? webxfer_upload(f) : curl_upload(f);
        const double w = r % 2 ? b : a, c = r % 2 ? a : b;
        if (w < 0 || c < 0) {
            std::printf("round %d: an upload failed\n", r + 1);
            return 1;
        }
        ours.push_back(w);
        theirs.push_back(c);
        ratio.push_back(w / c);
    }
    const double mb = double(File_Size) / (1 << 20);
    std::printf("TWebXfer %.0f ms (%.0f MB/s), curl -F %.0f ms (%.0f MB/s); time ratio %.3f, median of %d "
                "interleaved rounds (rounds %.3f..%.3f; goal <= 1.05)\n",
                1000 * median(ours), mb / median(ours), 1000 * median(theirs), mb / median(theirs),
                median(ratio), rounds, *std::min_element(ratio.begin(), ratio.end()),
                *std::max_element(ratio.begin(), ratio.end()));
    return 0;
}
