// The one entry point of quarno_bench; the benchmark files only register cases.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
