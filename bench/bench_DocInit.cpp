// The document model's start-up cost: Doc_Init of one whole document record (190 MB, 100 pages) beside a
// memset of the same bytes into the same memory, and the whole model start (two documents, four pages, fresh
// mappings). The ratio printed at the end is what is read: Doc_Init is meant to stay within
// 1.2 times the memset.
#include "VCL_DivIvivad_Base.h"

#include <benchmark/benchmark.h>

#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

std::map<std::string, double> g_ns;

// One record's worth of memory, touched once so that page faults are not what is measured.
TPxDoc* doc_memory()
{
    static TPxDoc* doc = [] {
        void* p = mmap(nullptr, sizeof(TPxDoc), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        madvise(p, sizeof(TPxDoc), MADV_HUGEPAGE);
        std::memset(p, 1, sizeof(TPxDoc));
        return static_cast<TPxDoc*>(p);
    }();
    return doc;
}

void record(benchmark::State& state, const char* name)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sizeof(TPxDoc)));
    (void)name;
}

void BM_Memset(benchmark::State& state)
{
    TPxDoc* doc = doc_memory();
    for (auto _ : state) {
        std::memset(static_cast<void*>(doc), 0, sizeof(TPxDoc));
        benchmark::ClobberMemory();
    }
    record(state, "memset");
}

void BM_Doc_Init(benchmark::State& state)
{
    TPxDoc* doc = doc_memory();
    Doc_Init(*doc); // the default page is made on first use; that one-time cost is not the steady cost
    for (auto _ : state) {
        Doc_Init(*doc);
        benchmark::ClobberMemory();
    }
    record(state, "Doc_Init");
}

// What the program's start pays: the model start on fresh mappings (the end is not timed).
void BM_Doc_Model_Start(benchmark::State& state)
{
    for (auto _ : state) {
        Doc_Model_Start();
        benchmark::DoNotOptimize(Doc_Current);
        state.PauseTiming();
        Doc_Model_End();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_Memset)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Doc_Init)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Doc_Model_Start)->Unit(benchmark::kMillisecond)->MinTime(2.0);

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            g_ns[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (g_ns.count("BM_Memset/min_time:1.000") && g_ns.count("BM_Doc_Init/min_time:1.000"))
        std::printf("Doc_Init / memset of the same bytes: %.2f (goal <= 1.20)\n",
                    g_ns["BM_Doc_Init/min_time:1.000"] / g_ns["BM_Memset/min_time:1.000"]);
    benchmark::Shutdown();
    return 0;
}
