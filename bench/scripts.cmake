if(TARGET ozmin_shell)
    wickhelm_add_benchmark(bench_scripts SOURCES scripts_bench.cpp LIBS ozmin_shell)
endif()
