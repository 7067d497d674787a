#!/bin/sh
# ignored_signal.sh SIGNAL NETLIST command...
# Starts the command with SIGNAL ignored, as nohup and a shell's background
# job start one, and its netlist read from the FIFO in.fifo. Once the command
# has opened in.fifo (after installing its handlers for the other signals)
# sends it SIGNAL, writes NETLIST into in.fifo, sends SIGNAL again and exits
# with the command's exit status: an ignored signal leaves the run to finish.
. "$(dirname "$0")/signal_taken.sh"
sig=$1
netlist=$2
shift 2
rm -f in.fifo
mkfifo in.fifo || exit 99
env --default-signal --ignore-signal="$sig" "$@" &
pid=$!
open_writer in.fifo $pid
kill -s "$sig" $pid
cat "$netlist" >&3
close_writer in.fifo
kill -s "$sig" $pid 2>/dev/null
watchdog $pid
wait $pid
