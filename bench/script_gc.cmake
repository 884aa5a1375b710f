wickhelm_add_benchmark(bench_script_gc SOURCES script_gc_bench.cpp LIBS ozmin_shell)
target_compile_definitions(bench_script_gc PRIVATE GC_SCRIPTS_DIR="${CMAKE_CURRENT_SOURCE_DIR}/gc_scripts")
