if(TARGET brindle_stylesheet)
    # Counts every allocation (counted_allocations.cpp replaces the global operator new),
    # so it is a program of its own.
    wickhelm_add_benchmark(bench_css_memory SOURCES css_memory_bench.cpp counted_allocations.cpp
        LIBS brindle_stylesheet brindle_css brindle_string_id)
endif()
