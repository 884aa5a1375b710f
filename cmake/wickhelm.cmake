# Project-wide compile settings and helper functions.

add_compile_options(-Wall -Wextra)
if(WICKHELM_WERROR)
    add_compile_options(-Werror)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # GCC 12 reports `"text" + std::string` inlined at -O3 as an overlapping memcpy inside
    # libstdc++ (GCC bug 105651, mended in GCC 13); the report names no fault of ours.
    add_compile_options(-Wno-restrict)
endif()

if(WICKHELM_SANITIZE)
    # Every test also runs under ASan and UBSan; a UB report must fail the test.
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
    # Sanitizer builds keep line tables (-g1, set by ./dev) for their reports; compressed in the
    # linked programs, they take about half the disk.
    add_link_options(-Wl,--compress-debug-sections=zlib)
    # The script engine's rooting check (ozmin_vm/ecmascript/types/handle_epoch.h). Defined for
    # every target, as it changes how the engine's handle types copy.
    add_compile_definitions(OZMIN_VM_CHECK_ROOTING)
endif()
if((WICKHELM_SANITIZE OR WICKHELM_TSAN) AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12 at -O1 under the sanitizers takes moved optional, shared_ptr and JSON values for
    # maybe uninitialized, a false positive of its inlining; other builds keep the warning.
    add_compile_options(-Wno-maybe-uninitialized)
endif()
if(WICKHELM_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()
if(BUILD_FUZZERS)
    # Fuzz builds instrument everything for coverage; the targets add the libFuzzer main.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
    # `fuzzers` builds every fuzz target and only what they link (./dev builds that).
    add_custom_target(fuzzers)
endif()

include(GoogleTest)

# `threads_tests` builds the test programs labelled `threads` (and what they link), which
# are all that the ThreadSanitizer build runs.
add_custom_target(threads_tests)

# wickhelm_add_test(NAME SOURCES a_test.cpp ... LIBS lib ... [LABELS l ...])
# One GoogleTest program per call, registered with CTest test by test.
function(wickhelm_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    # PRE_TEST: list the cases when the test runs, not at build time, so building stays fast.
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${ARG_LABELS}")
    if("threads" IN_LIST ARG_LABELS)
        add_dependencies(threads_tests ${name})
    endif()
endfunction()

# wickhelm_add_gc_stress_test(PROGRAM RELEASE SCHEDULE SANITIZE SCHEDULE [SHARDS N] [EXCLUDE PATTERN ...]
#     [SANITIZE_EXCLUDE PATTERN ...])
# A test program that runs its scripts through the shell's test runner (`tools/ozmin/shell_testing.h`)
# or through engines it makes itself with the environment's collector
# (`ozmin-safe/ozmin_vm/engine/bytecode/vm/testing/environment_stress.h`) once more under the
# collector's stress mode: `OZMIN_TEST_GC_STRESS` names the schedule (`always`: a collection
# with a moving compaction at every point where the engine may collect, `every:N`: at every Nth
# one), RELEASE for the release build and SANITIZE for the sanitizer build, whose checking
# collections also verify every sweep. SHARDS splits the program into N tests (GoogleTest's
# shards, `PROGRAM_gc_stress_I`) that CTest runs side by side. Left out always are the tests
# whose scripts run to a stack, heap or time limit or build 10^6-deep graphs (frequent
# collections make them quadratic) and the collector's own tables, which pick their schedules
# themselves; EXCLUDE names more (GoogleTest patterns), SANITIZE_EXCLUDE more for the sanitizer
# build alone.
set(WICKHELM_GC_STRESS_EXCLUDED *million* *deep* *heap_limit* *stack_limit* *nest* *huge* *out_of_memory* Collection*
    *CollectionStress*)
function(wickhelm_add_gc_stress_test program)
    cmake_parse_arguments(ARG "" "RELEASE;SANITIZE;SHARDS" "EXCLUDE;SANITIZE_EXCLUDE" ${ARGN})
    list(APPEND ARG_EXCLUDE ${WICKHELM_GC_STRESS_EXCLUDED})
    if(WICKHELM_SANITIZE)
        set(schedule ${ARG_SANITIZE})
        list(APPEND ARG_EXCLUDE ${ARG_SANITIZE_EXCLUDE})
    else()
        set(schedule ${ARG_RELEASE})
    endif()
    if(NOT ARG_SHARDS)
        set(ARG_SHARDS 1)
    endif()
    list(JOIN ARG_EXCLUDE ":" excluded)
    set(filter "*-${excluded}")
    math(EXPR last "${ARG_SHARDS} - 1")
    foreach(shard RANGE ${last})
        set(name ${program}_gc_stress)
        set(environment OZMIN_TEST_GC_STRESS=${schedule})
        if(ARG_SHARDS GREATER 1)
            set(name ${program}_gc_stress_${shard})
            list(APPEND environment GTEST_TOTAL_SHARDS=${ARG_SHARDS} GTEST_SHARD_INDEX=${shard})
        endif()
        add_test(NAME ${name} COMMAND ${program} --gtest_filter=${filter})
        # A high cost: CTest starts these long runs first rather than after the short tests.
        set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}" TIMEOUT 900 COST 1000 LABELS gc_stress)
    endforeach()
endfunction()

# wickhelm_add_standin_test(NAME SOURCES a_test.cpp ... LIBS lib ... [LABELS l ...])
# A test that also links the messenger stand-in (`standin_lib`). tools/ is configured after
# the service folders, so the test is added when the stand-in's folder is in the tree.
function(wickhelm_add_standin_test name)
    if(NOT EXISTS ${CMAKE_SOURCE_DIR}/tools/standin/CMakeLists.txt)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
    wickhelm_add_test(${name} SOURCES ${ARG_SOURCES} LIBS ${ARG_LIBS} standin_lib LABELS ${ARG_LABELS})
endfunction()

# wickhelm_add_fuzzer(NAME SOURCES a_fuzz.cpp ... LIBS lib ... [MEMORY_RUNS n])
# With BUILD_FUZZERS (clang) the libFuzzer target; `./dev fuzz NAME` runs it over its seeds
# in fuzz/corpus/NAME/, `./dev test` runs each for 10 seconds. Every other build links the
# same entry with the memory check's main instead (fuzz/memory_driver.cpp) as the test
# `NAME_memory`, which feeds it the seeds 100,000 times (MEMORY_RUNS: fewer, for a target
# whose every run waits on threads), within 300 s (MEMORY_TIMEOUT: more, for a target whose
# runs are long under the sanitizers on a loaded machine).
function(wickhelm_add_fuzzer name)
    cmake_parse_arguments(ARG "" "MEMORY_RUNS;MEMORY_TIMEOUT" "SOURCES;LIBS" ${ARGN})
    if(NOT BUILD_FUZZERS)
        if(NOT ARG_MEMORY_RUNS)
            set(ARG_MEMORY_RUNS 100000)
        endif()
        if(NOT ARG_MEMORY_TIMEOUT)
            set(ARG_MEMORY_TIMEOUT 300)
        endif()
        add_executable(${name}_memory ${ARG_SOURCES})
        target_link_libraries(${name}_memory PRIVATE ${ARG_LIBS} fuzz_memory_driver)
        set_target_properties(${name}_memory PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
        add_test(NAME ${name}_memory COMMAND ${name}_memory ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name} ${ARG_MEMORY_RUNS})
        set_tests_properties(${name}_memory PROPERTIES LABELS "fuzz_memory" TIMEOUT ${ARG_MEMORY_TIMEOUT})
        return()
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    add_dependencies(fuzzers ${name})
endfunction()

# Every library a target links by a bare name must be a target of the tree (system
# libraries come in as imported `X::Y` targets, which CMake checks itself, or as full paths), so that a
# misspelt or missing target fails here instead of becoming a `-lname` at link time.
function(wickhelm_check_links)
    set(dirs ${CMAKE_SOURCE_DIR})
    set(bad "")
    while(dirs)
        list(POP_FRONT dirs dir)
        get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
        list(APPEND dirs ${subdirs})
        get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target IN LISTS targets)
            get_target_property(type ${target} TYPE)
            set(links "")
            if(NOT type STREQUAL "INTERFACE_LIBRARY")
                get_target_property(links ${target} LINK_LIBRARIES)
            endif()
            get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
            foreach(item IN LISTS links interface)
                if(item MATCHES "NOTFOUND$" OR item MATCHES "::|^\\$<|^-" OR IS_ABSOLUTE "${item}" OR TARGET ${item})
                    continue()
                endif()
                string(APPEND bad "\n  ${target} (${dir}) links ${item}")
            endforeach()
        endforeach()
    endwhile()
    if(bad)
        message(FATAL_ERROR "Links to names that are no target:${bad}")
    endif()
endfunction()
