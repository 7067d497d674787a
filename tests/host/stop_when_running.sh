#!/bin/sh
# stop_when_running.sh SIGNAL FILE command...
# Starts the command, sends it SIGNAL once FILE (a glob) names a file that is
# not empty (or after 60 s), and exits with the command's exit status.
sig=$1
pattern=$2
shift 2
"$@" &
pid=$!
tries=0
while [ $tries -lt 600 ]; do
  for f in $pattern; do
    [ -s "$f" ] && break 2
  done
  sleep 0.1
  tries=$((tries + 1))
done
kill -s "$sig" $pid
wait $pid
