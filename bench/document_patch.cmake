if(TARGET renderer)
    wickhelm_add_benchmark(bench_document_patch SOURCES document_patch_bench.cpp LIBS renderer shadow document
        brindle_tamsin brindle_css_properties)
endif()
