if(TARGET ozmin_vm_interpreter)
    wickhelm_add_benchmark(bench_calls SOURCES calls_bench.cpp LIBS ozmin_vm_interpreter ozmin_vm_realm)
endif()
