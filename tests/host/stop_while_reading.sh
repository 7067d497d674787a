#!/bin/sh
# stop_while_reading.sh SIGNAL FIFO command...
# Makes FIFO and writes the first lines of a netlist into it, held open so
# that the command reading it waits for the rest; starts the command, sends
# it SIGNAL once it catches that signal, and exits with its exit status. A
# command that has not ended 2 s later gets the end of the netlist (the
# signal came before its read began waiting), and is killed 60 s later.
. "$(dirname "$0")/signal_taken.sh"
sig=$1
fifo=$2
shift 2
rm -f "$fifo"
mkfifo "$fifo" || exit 99
exec 3<>"$fifo"
printf '* a netlist still being written\nV1 a 0 1\nR1 a 0 1k\n' >&3
"$@" &
pid=$!
signal_caught $pid "$(signal_number "$sig")"
kill -s "$sig" $pid
tries=0
while kill -0 $pid 2>/dev/null && [ $tries -lt 20 ]; do
  sleep 0.1
  tries=$((tries + 1))
done
exec 3>&-
watchdog $pid
wait $pid
rc=$?
rm -f "$fifo"
exit $rc
