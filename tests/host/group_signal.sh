#!/bin/sh
# group_signal.sh RUNS SIGNAL OUT FILE KEPT command...
# Runs the command RUNS times, each in a process group of its own, and once
# FILE (a glob) names a file that is not empty sends SIGNAL to the command
# and then to its group, as timeout(1) and a batch system do. The second is
# sent as soon as the command has taken the first, so that the kernel does
# not merge the two into one. OUT: '-' leaves stdout as it is, 'stalled'
# sends it into a pipe nobody reads, and the signals wait until the command
# is held there, so that its stop takes a while. Every run must end with
# status 128 + SIGNAL and leave the file KEPT with rows; exits with the first
# status that differs, 97 when a run left no KEPT, else with the last run's
# status (its files are the ones left).
. "$(dirname "$0")/signal_taken.sh"
runs=$1
sig=$2
out=$3
pattern=$4
kept=$5
shift 5
number=$(signal_number "$sig")
run=1
while [ $run -le "$runs" ]; do
  reader=
  if [ "$out" = stalled ]; then
    rm -f stalled.fifo
    mkfifo stalled.fifo || exit 99
    sleep 300 <stalled.fifo >/dev/null 2>&1 &
    reader=$!
    with_default_signals setsid "$@" >stalled.fifo &
  else
    with_default_signals setsid "$@" &
  fi
  pid=$!
  wait_for_file -s "$pattern"
  [ -z "$reader" ] || wait_in_kernel $pid '*pipe_write*'
  kill -s "$sig" $pid
  signal_taken $pid $number
  kill -s "$sig" -- -$pid 2>/dev/null
  wait $pid
  rc=$?
  if [ -n "$reader" ]; then
    kill $reader
    rm -f stalled.fifo
  fi
  if [ $rc -ne $((128 + number)) ]; then
    echo "group_signal.sh: run $run of $runs ended with status $rc" >&2
    exit $rc
  fi
  if [ ! -s "$kept" ]; then
    echo "group_signal.sh: run $run of $runs left no '$kept'" >&2
    exit 97
  fi
  run=$((run + 1))
done
exit $rc
