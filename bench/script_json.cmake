if(TARGET ozmin_vm_json_object)
    wickhelm_add_benchmark(bench_script_json SOURCES script_json_bench.cpp
        LIBS ozmin_vm_realm ozmin_vm_json_object ozmin_vm widget_sandbox_json)
endif()
