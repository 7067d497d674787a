#!/usr/bin/env bash
# stop_while_reading_soak.sh VXRSIM [TRIES [SIGNAL]]
# Starts VXRSIM (a native build) TRIES times (400) on a netlist read from a
# FIFO whose writer is another process, the program holding none, and sends it
# SIGNAL (TERM) 0 to 4 ms after its handler is installed (SigCgt in
# /proc/PID/status): around the start of its wait for the netlist. Counts the
# tries whose stop was lost (the program still reading 10 s later) and those
# that ended otherwise than with 128 + SIGNAL and the message of a stop while
# reading. Exits 1 if any did. A soak, not a test: it depends on timing.
set -u
sim=$1
tries=${2:-400}
sig=${3:-TERM}
number=$(kill -l "$sig")
comm=$(basename "$sim" | cut -c1-15)
work=$(mktemp -d)
cd "$work" || exit 99
mkfifo in.fifo delay.fifo || exit 99
exec 9<>delay.fifo # never written: `read -t` on it is a sleep without a process
lost=0 wrong=0
for ((i = 1; i <= tries; ++i)); do
  env --default-signal "$sim" -q in.fifo >/dev/null 2>err &
  pid=$!
  ( exec 3>in.fifo; printf '* a netlist still being written\nV1 a 0 1\n' >&3; exec sleep 60 ) &
  writer=$!
  caught=
  while [ -z "$caught" ] && kill -0 $pid 2>/dev/null; do
    # The shell's child catches signals of its own until it runs the program.
    name=
    while read -r key value; do
      [ "$key" = Name: ] && name=$value
      [ "$key" = SigCgt: ] && [ "$name" = "$comm" ] && (( 0x$value >> (number - 1) & 1 )) && caught=yes
    done 2>/dev/null </proc/$pid/status
  done
  read -r -t "0.00$((RANDOM % 4))$((RANDOM % 10))" -u 9
  kill -s "$sig" $pid
  t=0
  while kill -0 $pid 2>/dev/null && [ $t -lt 100 ]; do
    read -r -t 0.1 -u 9
    t=$((t + 1))
  done
  stuck=
  if kill -0 $pid 2>/dev/null; then
    stuck=yes
    lost=$((lost + 1))
    echo "try $i: stop lost" >&2
    kill -s KILL $pid
  fi
  wait $pid
  rc=$?
  kill $writer 2>/dev/null
  wait $writer 2>/dev/null
  if [ -n "$stuck" ]; then
    :
  elif [ $rc -ne $((128 + number)) ] || ! grep -q "stopped by SIG$sig while reading the netlist" err; then
    wrong=$((wrong + 1))
    echo "try $i: exit $rc: $(cat err)" >&2
  fi
done
exec 9<&-
cd / && rm -rf "$work"
echo "$tries tries: $lost stops lost, $wrong ended otherwise"
[ $lost -eq 0 ] && [ $wrong -eq 0 ]
