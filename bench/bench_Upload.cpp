// Upload throughput of TWebXfer over loopback to the demo shop, beside curl -F of the same file to the same
// server in the same run. The ratio (TWebXfer / curl throughput) is printed at the end.
#include "VCL_WebXfer.h"

#include "../tests/components/NetTestSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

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

double g_seconds[2] = {0, 0};
int g_runs[2] = {0, 0};

void BM_WebXfer_Upload(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        VCL_WebXfer::TWebXfer x;
        x.Host = f.shop->base() + "/editor/qlGet.asp?param=upload";
        x.XferFiles.Add(f.file);
        x.OnStatus = [](const VCL_WebXfer::TXferStatus&) {};
        const auto t0 = std::chrono::steady_clock::now();
        if (!x.Xfer_Start())
            state.SkipWithError("upload failed");
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        g_seconds[0] += s;
        ++g_runs[0];
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(File_Size));
}

void BM_Curl_Upload(benchmark::State& state)
{
    Fixture& f = fixture();
    const std::string cmd =
        "curl -s -o /dev/null -F 'KeyID=P230101120000$1$1$123456789' -F uploadType=cart -F 'upload=@" +
        f.file + "' 'http://" + f.shop->base() + "/editor/qlGet.asp?param=upload'";
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (std::system(cmd.c_str()) != 0)
            state.SkipWithError("curl failed");
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        g_seconds[1] += s;
        ++g_runs[1];
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(File_Size));
}

} // namespace

BENCHMARK(BM_Curl_Upload)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WebXfer_Upload)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Curl_Upload)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WebXfer_Upload)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_runs[0] && g_runs[1]) {
        const double mb = double(File_Size) / (1 << 20);
        const double webxfer = mb * g_runs[0] / g_seconds[0];
        const double curl = mb * g_runs[1] / g_seconds[1];
        std::printf("TWebXfer %.1f MB/s, curl -F %.1f MB/s, ratio %.2f (goal >= 0.80)\n", webxfer, curl,
                    webxfer / curl);
    }
    return 0;
}
