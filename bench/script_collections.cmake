find_package(absl REQUIRED)
wickhelm_add_benchmark(bench_script_collections SOURCES script_collections_bench.cpp
    LIBS ozmin_shell ozmin_vm_keyed_collections absl::flat_hash_map)
