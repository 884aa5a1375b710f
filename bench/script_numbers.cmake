if(TARGET ozmin_vm_realm AND TARGET ozmin_shell)
    wickhelm_add_benchmark(bench_script_numbers SOURCES script_numbers_bench.cpp
        LIBS ozmin_vm_realm ozmin_vm ozmin_shell)
endif()
