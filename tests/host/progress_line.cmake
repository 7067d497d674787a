# vxrsim's progress line on a terminal: a run of more than a second, stopped
# after three, under script(1), which gives it a terminal for stderr (stdout
# goes to /dev/null). The line names the analysis and is cleared at the end.
# EMULATOR, if not empty, is the command line that runs the build's programs.
find_program(script script)
find_program(timeout timeout)
if(NOT script OR NOT timeout)
  message(STATUS "no script(1) or timeout(1): not run")
  return()
endif()
# The shell waits after vxrsim ends so that script(1) reads all it wrote
# before the terminal closes. --foreground: timeout signals vxrsim alone;
# otherwise it signals its whole process group too, and a second SIGINT that
# lands after vxrsim has handled the first ends it at once, before it clears
# the line. env gives vxrsim SIGINT at its default action, which it would
# keep ignored had the test run started with it ignored (a background job).
set(run "env --default-signal=INT ${timeout} --foreground --preserve-status -s INT 3 ${EMULATOR} ${EXE} -q -L ${LIBDIR} -o ${WORK}/p.csv ${NETLIST} >/dev/null; rc=$?; sleep 1; exit $rc")
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND ${script} -qec "${run}" /dev/null RESULT_VARIABLE rc OUTPUT_VARIABLE tty ERROR_VARIABLE err)
file(REMOVE_RECURSE "${WORK}")
if(NOT rc EQUAL 130)
  message(FATAL_ERROR "exit ${rc}, expected 130:\n${tty}${err}")
endif()
string(ASCII 27 esc)
foreach(want "\rvxrsim: .tran " " steps, " "\r${esc}[K")
  string(FIND "${tty}" "${want}" pos)
  if(pos EQUAL -1)
    message(FATAL_ERROR "expected '${want}' on the terminal, got:\n${tty}")
  endif()
endforeach()
