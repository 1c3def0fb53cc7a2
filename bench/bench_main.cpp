// Benchmark entry: the same process set-up as every executable of the project.
#include <benchmark/benchmark.h>
#include "platform/process.h"

int main(int argc, char** argv)
{
    InitProcess();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
