#!/bin/sh
# group_signal.sh RUNS SIGNAL OUT FILE KEPT command...
# Runs the command RUNS times, each in a process group of its own, and once
# FILE (a glob) names a file that is not empty sends SIGNAL to the command
# and then to its group, as timeout(1) and a batch system do. The second is
# sent as soon as the command has taken the first, so that the kernel does
# not merge the two into one. OUT: '-' leaves stdout as it is, 'stalled'
# sends it into a pipe nobody reads, and the signals wait until the command
# is held there, so that its stop takes a while. Every run must end with
# status 128 + SIGNAL and leave the file KEPT with rows; a run that did not,
# but took longer than vxrsim's repeat window to tell that it took the two
# as one, is made again (at most 3 times). Exits with the first status that
# differs, 97 when a run left no KEPT, else with the last run's status (its
# files are the ones left).
. "$(dirname "$0")/signal_taken.sh"
runs=$1
sig=$2
out=$3
pattern=$4
kept=$5
shift 5
number=$(signal_number "$sig")
run=1
attempt=1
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
  read_clock
  sent=$_clock
  kill -s "$sig" $pid
  signal_taken $pid $number
  kill -s "$sig" -- -$pid 2>/dev/null
  wait $pid
  rc=$?
  read_clock
  if [ -n "$reader" ]; then
    kill $reader
    rm -f stalled.fifo
  fi
  failure=
  if [ $rc -ne $((128 + number)) ]; then
    failure="ended with status $rc"
  elif [ ! -s "$kept" ]; then
    failure="left no '$kept'"
  fi
  if [ -n "$failure" ] && [ $((_clock - sent)) -gt $repeat_window_clock ] && [ $attempt -lt 3 ]; then
    echo "group_signal.sh: run $run of $runs $failure in a run too long to tell: made again" >&2
    attempt=$((attempt + 1))
    continue
  fi
  if [ -n "$failure" ]; then
    echo "group_signal.sh: run $run of $runs $failure" >&2
    [ $rc -ne $((128 + number)) ] && exit $rc
    exit 97
  fi
  run=$((run + 1))
  attempt=1
done
exit $rc
