wickhelm_add_benchmark(bench_updater SOURCES updater_bench.cpp ${CMAKE_SOURCE_DIR}/updater/testing/staged_tree.cpp LIBS updater_lib
    updater_platform_testing)
