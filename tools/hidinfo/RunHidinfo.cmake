# Runs hidinfo and checks what it answers. Variables:
#   HIDINFO          the program
#   ARGS             its arguments, separated by '|'
#   EXPECTED_STATUS  the exit status
#   EXPECTED_OUTPUT  a file standard output must equal (optional)
#   EXPECTED_ERROR   a regular expression that standard error, exactly one
#                    line, must match (optional; without it standard error
#                    must be empty on success)
string(REPLACE "|" ";" args "${ARGS}")
execute_process(COMMAND ${HIDINFO} ${args}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status STREQUAL "${EXPECTED_STATUS}")
  message(FATAL_ERROR "exit status ${status}, expected ${EXPECTED_STATUS}; standard error:\n${err}")
endif()
if(DEFINED EXPECTED_OUTPUT)
  file(READ ${EXPECTED_OUTPUT} expected)
  if(NOT out STREQUAL expected)
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/hidinfo-actual-output.txt "${out}")
    message(FATAL_ERROR "output differs from ${EXPECTED_OUTPUT}; the actual output is in "
                        "${CMAKE_CURRENT_BINARY_DIR}/hidinfo-actual-output.txt")
  endif()
endif()
if(DEFINED EXPECTED_ERROR)
  string(REGEX MATCHALL "\n" newlines "${err}")
  list(LENGTH newlines lines)
  if(NOT lines EQUAL 1 OR NOT err MATCHES "\n$")
    message(FATAL_ERROR "standard error is not one line:\n${err}")
  endif()
  if(NOT err MATCHES "${EXPECTED_ERROR}")
    message(FATAL_ERROR "standard error does not match '${EXPECTED_ERROR}':\n${err}")
  endif()
elseif(status EQUAL 0 AND NOT err STREQUAL "")
  message(FATAL_ERROR "unexpected standard error:\n${err}")
endif()
