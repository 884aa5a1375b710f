if(TARGET computed_style)
    wickhelm_add_benchmark(bench_computed_style SOURCES computed_style_bench.cpp LIBS computed_style css cstd brindle_document
        brindle_layout)
endif()
