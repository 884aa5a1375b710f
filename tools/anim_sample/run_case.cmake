# Runs anim-sample on CASE with the options of OPTIONS (shell words) and compares the
# output with EXPECTED; a differing output is written to ACTUAL.
file(READ ${OPTIONS} options)
string(STRIP "${options}" options)
separate_arguments(options UNIX_COMMAND "${options}")
execute_process(COMMAND ${RUN} ${options} ${CASE} OUTPUT_VARIABLE output RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "anim-sample exited with ${status}")
endif()
file(READ ${EXPECTED} expected)
if(NOT output STREQUAL expected)
    file(WRITE ${ACTUAL} "${output}")
    message(FATAL_ERROR "output differs from ${EXPECTED}; written to ${ACTUAL}")
endif()
