# Runs shadow-replay on CASE with the options of its first line ("# options: ...") and
# compares the output with EXPECTED.
file(STRINGS ${CASE} first LIMIT_COUNT 1)
string(REGEX REPLACE "^# options:[ ]*" "" options "${first}")
separate_arguments(options)
execute_process(COMMAND ${REPLAY} ${options} INPUT_FILE ${CASE} OUTPUT_VARIABLE output RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "shadow-replay exited with ${status}")
endif()
file(READ ${EXPECTED} expected)
if(NOT output STREQUAL expected)
    file(WRITE ${CASE}.actual "${output}")
    message(FATAL_ERROR "output differs from ${EXPECTED}; written to ${CASE}.actual")
endif()
