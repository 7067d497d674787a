#!/bin/sh
# stop_when_running.sh SIGNAL FILE command...
# Starts the command, sends it SIGNAL once FILE (a glob) names a file that is
# not empty (or after 60 s), and exits with the command's exit status.
. "$(dirname "$0")/signal_taken.sh"
sig=$1
pattern=$2
shift 2
with_default_signals "$@" &
pid=$!
wait_for_file -s "$pattern"
kill -s "$sig" $pid
wait $pid
