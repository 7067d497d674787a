#!/bin/sh
# signal_run.sh SIGNALS TEST FILE SECONDS OUT command...
# Starts the command and sends it SIGNALS SECONDS after `[ TEST FILE ]` first
# holds for FILE (a glob; -e: it names a file, -s: one that is not empty), or
# after 60 s. SIGNALS is one name, names joined by '+', sent while the
# command is stopped (SIGSTOP) so that they arrive together, or two names
# joined by '/': the second sent well after the command took the first
# (longer than vxrsim takes a signal for a repeat delivery), while the
# command, stopped meanwhile, still writes that stop (OUT 'stalled' keeps it
# writing). OUT: '-' leaves stdout as it is, 'stalled' sends it into a pipe
# nobody reads, 'stalled2' sends stderr there too. Exits with the command's
# exit status; a command still running 60 s after the signals is killed
# (SIGKILL).
. "$(dirname "$0")/signal_taken.sh"
later=
case $1 in
*/*) later=${1#*/} ;;
esac
sigs=$(echo "${1%%/*}" | tr '+' ' ')
test=$2
pattern=$3
seconds=$4
out=$5
shift 5
reader=
if [ "$out" = stalled ] || [ "$out" = stalled2 ]; then
  rm -f stalled.fifo
  mkfifo stalled.fifo || exit 99
  sleep 300 <stalled.fifo >/dev/null 2>&1 &
  reader=$!
  if [ "$out" = stalled2 ]; then
    with_default_signals "$@" >stalled.fifo 2>&1 &
  else
    with_default_signals "$@" >stalled.fifo &
  fi
else
  with_default_signals "$@" &
fi
pid=$!
wait_for_file "$test" "$pattern"
sleep "$seconds"
set -- $sigs
[ -z "$later" ] || first=$(signal_number "$1")
if [ $# -gt 1 ]; then
  kill -s STOP $pid
  for s; do kill -s "$s" $pid; done
  kill -s CONT $pid
else
  kill -s "$1" $pid
fi
if [ -n "$later" ]; then
  # Taken by the command, and by the program inside an emulator too; then
  # held while the second signal's moment comes.
  written=
  if signal_taken $pid $first; then
    sleep 0.02
    kill -s STOP $pid
    for f in $pattern; do
      [ "$test" "$f" ] || written=yes
    done
  else
    written=yes
  fi
  if [ -n "$written" ]; then
    echo "signal_run.sh: the command finished its stop before the second signal" >&2
    kill -s KILL $pid
    [ -z "$reader" ] || { kill $reader; rm -f stalled.fifo; }
    exit 98
  fi
  sleep 0.2
  kill -s "$later" $pid
  kill -s CONT $pid
fi
watchdog $pid
wait $pid
rc=$?
if [ -n "$reader" ]; then
  kill $reader
  rm -f stalled.fifo
fi
exit $rc
