if(TARGET ozmin_vm_interpreter)
    wickhelm_add_benchmark(bench_interpreter SOURCES interpreter_bench.cpp LIBS ozmin_vm_interpreter)
endif()
