# vxrsim's progress line on a terminal: a run of more than a second under
# script(1), which gives it a terminal for stderr (stdout goes to /dev/null)
# and copies what reaches that terminal to the file tty. The run is stopped
# (SIGINT) once a line with its steps is there; the shell then waits until
# the line was cleared before it ends the terminal. The line names the
# analysis and is cleared at the end.
# EMULATOR, if not empty, is the command line that runs the build's programs.
find_program(script script)
if(NOT script)
  message(STATUS "no script(1): not run")
  return()
endif()
# env gives vxrsim SIGINT at its default action, which a background job
# starts with ignored. Each wait gives up after 60 s: the checks below then
# say what was missing.
set(run "wait_for() { i=0; until grep -qF \"$1\" tty || [ $i -ge 600 ]; do sleep 0.1; i=$((i + 1)); done; }
env --default-signal=INT ${EMULATOR} ${EXE} -q -L ${LIBDIR} -o p.csv ${NETLIST} >/dev/null &
pid=$!
wait_for ' steps, '
kill -s INT $pid
wait $pid
rc=$?
wait_for \"$(printf '\\r\\033[K')\"
exit $rc")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND ${script} -qec "${run}" /dev/null WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE rc
                OUTPUT_FILE "${WORK}/tty" ERROR_VARIABLE err)
file(READ "${WORK}/tty" tty)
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
