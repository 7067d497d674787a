#!/bin/sh
# signal_run.sh SIGNALS TEST FILE OUT command...
# Starts the command and sends it SIGNALS once `[ TEST FILE ]` first holds
# for FILE (a glob; -e: it names a file, -s: one that is not empty), or after
# 60 s. TEST 'hold': FILE is a file the command makes where it is to be
# signalled and then waits until it is gone (the diode fixture's
# FIXDIODE_HOLD); it is removed once the signals are sent, and since the
# command's wait looks for it by a system call, the command has taken them
# when it goes on.
# SIGNALS is one name; or names joined by '+', sent while the command is
# stopped (SIGSTOP) so that they arrive together: one request, if the command
# takes them within vxrsim's repeat window, which a run that ended before the
# window's span shows it did; or two names joined by '/' (OUT 'stalled'
# only): the second sent while the command, which has taken the first and is
# stopped meanwhile, still writes that stop (waiting for room on its stalled
# stdout), well after the first (longer than the repeat window).
# OUT: '-' leaves stdout as it is, 'stalled' sends it into a pipe nobody
# reads, 'stalled2' sends stderr there too; the signals then wait until the
# command is held writing there.
# Exits with the command's exit status, or 98 when the run's moment was
# missed (the case is to be run again): the command finished its stop before
# the second signal, or took signals sent together as two requests in a run
# too long to show it took them together. A command still running 60 s after
# the signals is killed (SIGKILL).
. "$(dirname "$0")/signal_taken.sh"
later=
case $1 in
*/*) later=${1#*/} ;;
esac
sigs=$(echo "${1%%/*}" | tr '+' ' ')
test=$2
pattern=$3
out=$4
shift 4
held=
if [ "$test" = hold ]; then
  held=$pattern
  test=-e
fi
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
[ -z "$reader" ] || wait_in_kernel $pid '*pipe_write*'
set -- $sigs
together=
if [ $# -gt 1 ]; then
  # Standard signals are taken lowest number first.
  together=64
  kill -s STOP $pid
  for s; do
    kill -s "$s" $pid
    n=$(signal_number "$s")
    [ "$n" -ge "$together" ] || together=$n
  done
  read_clock
  sent=$_clock
  kill -s CONT $pid
else
  kill -s "$1" $pid
fi
[ -z "$held" ] || rm -f "$held"
if [ -n "$later" ]; then
  # The first signal ends the blocked write; the stop then waits in poll for
  # room on stdout, which it never gets. Held there while the second
  # signal's moment comes (the monotonic clock runs on meanwhile).
  written=
  if wait_in_kernel $pid '*poll*'; then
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
    wait $pid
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
read_clock
if [ -n "$reader" ]; then
  kill $reader
  rm -f stalled.fifo
fi
if [ -n "$together" ] && [ $rc -ne $((128 + together)) ] && [ $((_clock - sent)) -gt $repeat_window_clock ]; then
  echo "signal_run.sh: the signals sent together were two requests in a run too long to tell" >&2
  exit 98
fi
exit $rc
