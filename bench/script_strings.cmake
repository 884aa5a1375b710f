if(TARGET ozmin_vm_realm)
    find_library(OZMIN_BENCH_UTF8PROC utf8proc REQUIRED)
    wickhelm_add_benchmark(bench_script_strings SOURCES script_strings_bench.cpp
        LIBS ozmin_vm_realm ozmin_vm ${OZMIN_BENCH_UTF8PROC})
endif()
