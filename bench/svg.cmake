if(TARGET brindle_el_svg)
    wickhelm_add_benchmark(bench_svg SOURCES svg_bench.cpp LIBS brindle_el_svg)
endif()
