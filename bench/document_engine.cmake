if(TARGET renderer)
    wickhelm_add_benchmark(bench_document_engine SOURCES document_engine_bench.cpp LIBS renderer shadow document
        brindle_css_properties)
endif()
