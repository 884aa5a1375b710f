if(TARGET ozmin_vm_realm)
    wickhelm_add_benchmark(bench_object_access SOURCES object_access_bench.cpp LIBS ozmin_vm_realm ozmin_vm)
endif()
