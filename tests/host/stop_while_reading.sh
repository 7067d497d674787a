#!/bin/sh
# stop_while_reading.sh SIGNAL FIFO command...
# Makes FIFO, starts the command, which reads its netlist from FIFO, and opens
# FIFO's writing end after the start, so that the command holds no writer of
# its own. That open returns once the command has opened FIFO, which it does
# after installing its signal handlers: the moment is known without looking
# at the process (under an emulator the process catches every signal from its
# start). Writes the first lines of a netlist, sends SIGNAL and exits with the
# command's exit status. The rest of the netlist never comes: a command that
# misses the signal waits until the watchdog kills it (60 s).
. "$(dirname "$0")/signal_taken.sh"
sig=$1
fifo=$2
shift 2
rm -f "$fifo"
mkfifo "$fifo" || exit 99
with_default_signals "$@" &
pid=$!
open_writer "$fifo" $pid
printf '* a netlist still being written\nV1 a 0 1\nR1 a 0 1k\n' >&3
kill -s "$sig" $pid
watchdog $pid
wait $pid
rc=$?
close_writer "$fifo"
exit $rc
