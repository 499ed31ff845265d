# Runs the Windows build on a tree in which a link leads back to an ancestor
# directory: the walk must note the loop once and not enter it again.

set(root ${WORK_DIRECTORY})
file(REMOVE_RECURSE ${root})
file(MAKE_DIRECTORY ${root}/a)
file(TOUCH ${root}/a/e.tmp)
file(CREATE_LINK .. ${root}/a/up SYMBOLIC)

string(REPLACE "/" "\\" windows_root "Z:${root}")
# Through files read as hexadecimal, since output variables and plain reads
# lose the carriage returns.
execute_process(
  COMMAND ${EMULATOR} ${PROGRAM} ${windows_root}
  OUTPUT_FILE ${root}.out
  ERROR_FILE ${root}.err
  RESULT_VARIABLE status)
file(READ ${root}.out output)
file(READ ${root}.out output_bytes HEX)
file(READ ${root}.err errors)
file(READ ${root}.err errors_bytes HEX)

set(expected_output
  "${windows_root}\\a\\e.tmp => ${windows_root}\\a\\0.tmp\r\n")
set(expected_errors
  "brackenwold: not entering ${windows_root}\\a\\up: it is the same directory as ${windows_root}\r\n")
string(HEX "${expected_output}" expected_output_bytes)
string(HEX "${expected_errors}" expected_errors_bytes)
set(problems "")
if(NOT output_bytes STREQUAL expected_output_bytes)
  string(APPEND problems "standard output:\n[${output}]\nexpected:\n[${expected_output}]\n")
endif()
if(NOT errors_bytes STREQUAL expected_errors_bytes)
  string(APPEND problems "standard error:\n[${errors}]\nexpected:\n[${expected_errors}]\n")
endif()
if(NOT status STREQUAL "0")
  string(APPEND problems "exit status ${status}, expected 0\n")
endif()
if(NOT EXISTS ${root}/a/0.tmp)
  string(APPEND problems "a/e.tmp was not renamed to a/0.tmp\n")
endif()
file(REMOVE_RECURSE ${root} ${root}.out ${root}.err)
if(problems)
  message(FATAL_ERROR "${problems}")
endif()
