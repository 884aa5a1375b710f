if(TARGET ozmin_shell)
    wickhelm_add_benchmark(bench_script_typed_arrays SOURCES script_typed_arrays_bench.cpp LIBS ozmin_shell)
endif()
