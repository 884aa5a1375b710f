if(TARGET brindle_stylesheet)
    wickhelm_add_benchmark(bench_css SOURCES css_bench.cpp LIBS brindle_stylesheet brindle_css brindle_string_id)
endif()
