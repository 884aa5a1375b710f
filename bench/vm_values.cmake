if(TARGET ozmin_vm)
    wickhelm_add_benchmark(bench_vm_values SOURCES vm_values_bench.cpp LIBS ozmin_vm)
endif()
