if(TARGET ozmin_vm_realm)
    wickhelm_add_benchmark(bench_script_regexp SOURCES script_regexp_bench.cpp LIBS ozmin_vm_realm ozmin_vm quarrow)
endif()
