if(TARGET renderer)
    wickhelm_add_benchmark(bench_document_engine SOURCES document_engine_bench.cpp LIBS renderer shadow document
        brindle_css_properties standin_widgets)
    target_compile_definitions(bench_document_engine
        PRIVATE SAMPLE_WIDGET_HTML="${CMAKE_SOURCE_DIR}/tools/standin/bundles/render-widget.html")
    # Counts every allocation (counted_allocations.cpp replaces the global operator new),
    # so it is a program of its own.
    wickhelm_add_benchmark(bench_document_engine_memory SOURCES document_engine_memory_bench.cpp
        counted_allocations.cpp LIBS renderer shadow document brindle_css_properties standin_widgets)
    target_compile_definitions(bench_document_engine_memory
        PRIVATE SAMPLE_WIDGET_HTML="${CMAKE_SOURCE_DIR}/tools/standin/bundles/render-widget.html")
endif()
