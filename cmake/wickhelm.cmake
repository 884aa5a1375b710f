# Project-wide compile settings and helper functions.

add_compile_options(-Wall -Wextra)

if(WICKHELM_SANITIZE)
    # Every test also runs under ASan and UBSan; a UB report must fail the test.
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
if(WICKHELM_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()
if(BUILD_FUZZERS)
    # Fuzz builds instrument everything for coverage; the targets add the libFuzzer main.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

include(GoogleTest)

# wickhelm_add_test(NAME SOURCES a_test.cpp ... LIBS lib ... [LABELS l ...])
# One GoogleTest program per call, registered with CTest test by test.
function(wickhelm_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    # PRE_TEST: list the cases when the test runs, not at build time, so building stays fast.
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${ARG_LABELS}")
endfunction()

# wickhelm_add_fuzzer(NAME SOURCES a_fuzz.cpp ... LIBS lib ...)
# Built only with BUILD_FUZZERS (clang); `./dev fuzz NAME` runs it.
function(wickhelm_add_fuzzer name)
    if(NOT BUILD_FUZZERS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endfunction()
