if(TARGET ozmin_vm_realm)
    wickhelm_add_benchmark(bench_script_numbers SOURCES script_numbers_bench.cpp
        LIBS ozmin_vm_realm ozmin_vm)
endif()
