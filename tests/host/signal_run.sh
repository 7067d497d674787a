#!/bin/sh
# signal_run.sh SIGNALS TEST FILE SECONDS OUT command...
# Starts the command and sends it SIGNALS (names joined by '+') SECONDS after
# `[ TEST FILE ]` first holds for FILE (a glob; -e: it names a file, -s: one
# that is not empty), or after 60 s. Several signals are sent while the
# command is stopped (SIGSTOP), so that they arrive together. OUT: '-' leaves
# stdout as it is, 'stalled' sends it into a pipe nobody reads, 'stalled2'
# sends stderr there too. Exits with the
# command's exit status; a command still running 60 s after the signals is
# killed (SIGKILL).
sigs=$(echo "$1" | tr '+' ' ')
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
    "$@" >stalled.fifo 2>&1 &
  else
    "$@" >stalled.fifo &
  fi
else
  "$@" &
fi
pid=$!
tries=0
while [ $tries -lt 600 ]; do
  for f in $pattern; do
    [ "$test" "$f" ] && break 2
  done
  sleep 0.1
  tries=$((tries + 1))
done
sleep "$seconds"
set -- $sigs
if [ $# -gt 1 ]; then
  kill -s STOP $pid
  for s; do kill -s "$s" $pid; done
  kill -s CONT $pid
else
  kill -s "$1" $pid
fi
(
  tries=0
  while kill -0 $pid 2>/dev/null; do
    if [ $tries -ge 600 ]; then kill -s KILL $pid; break; fi
    sleep 0.1
    tries=$((tries + 1))
  done
) >/dev/null 2>&1 &
wait $pid
rc=$?
if [ -n "$reader" ]; then
  kill $reader
  rm -f stalled.fifo
fi
exit $rc
