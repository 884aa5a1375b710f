wickhelm_add_benchmark(bench_compile SOURCES compile_bench.cpp
    LIBS ozmin_vm_bytecode ozmin_vm_scripts_and_modules ozmin_meter)
wickhelm_add_benchmark(bench_compile_memory SOURCES compile_memory_bench.cpp
    LIBS ozmin_vm_bytecode ozmin_vm_scripts_and_modules ozmin_meter)
