wickhelm_add_benchmark(bench_wire SOURCES wire_bench.cpp LIBS wire)
