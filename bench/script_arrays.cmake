if(TARGET ozmin_shell)
    wickhelm_add_benchmark(bench_script_arrays SOURCES script_arrays_bench.cpp LIBS ozmin_shell)
endif()
