#!/bin/sh
# no_reader.sh command...
# Runs the command with its stdout a pipe whose reader is gone: its first
# write fails with EPIPE.
rm -f no_reader.fifo
mkfifo no_reader.fifo || exit 99
exec 3<>no_reader.fifo 4>no_reader.fifo 3<&-
rm -f no_reader.fifo
"$@" >&4
