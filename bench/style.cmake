if(TARGET brindle_stylesheet AND TARGET brindle_style AND TARGET brindle_background)
    wickhelm_add_benchmark(bench_style SOURCES style_bench.cpp LIBS brindle_stylesheet brindle_style brindle_background brindle_css
        brindle_string_id)
endif()
