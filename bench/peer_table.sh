#!/bin/bash
# The peer table: bench_host_peer's analysis time, vxrsim / ngspice, for each
# circuit family at N = 1e3, 1e4 and 1e5,
#  - at equal accuracy: each simulator at its own reltol (the pairs below),
#    chosen so that both errors against the exact reference are about equal,
#    ngspice's at most vxrsim's, and
#  - at both simulators' default tolerances (1e4 and 1e5).
# Each row is bench_host_peer's: both times, their ratio, both errors. A run
# cut off by the timeout shows "> T s" and the ratio as an upper bound. The
# machine's load is printed before each run.
#
#   bench/peer_table.sh [BUILD_DIR]        (default: build)
#
# Environment: REPEAT (runs per simulator and circuit, the least time kept,
# at 1e4; default 3), REPEAT_SMALL (below 1e4, where a run takes a fraction
# of a second and the machine's other work shows most; default 10),
# REPEAT_LARGE (at 1e5; default 1), TIMEOUT (seconds
# per child process; default 600), MODES ("equal default"), FAMILIES and
# SIZES (to run a part of the table), KEEP (a directory for the netlists and
# outputs).
set -u
build=${1:-build}
bench=$build/bench/bench_host_peer
[ -x "$bench" ] || { echo "no $bench: build the bench_host_peer target" >&2; exit 1; }
repeat=${REPEAT:-3}
repeat_small=${REPEAT_SMALL:-10}
repeat_large=${REPEAT_LARGE:-1}
timeout=${TIMEOUT:-600}
modes=${MODES:-equal default}
families=${FAMILIES:-rc_ladder rc_mesh diode_net rectifier_bank}
sizes=${SIZES:-1000 10000 100000}

# vxrsim's and ngspice's reltol at equal accuracy: ngspice at the loosest
# reltol at which its error is at most vxrsim's at every size. ngspice's
# error falls unevenly with its reltol on the rectifier bank, whose error
# both simulators take mostly from the diodes' turn-on between steps; on the
# mesh it stops falling at its first points after the pulse starts, so
# vxrsim runs at a looser reltol there.
declare -A vxr_reltol=([rc_ladder]=1e-3 [rc_mesh]=3e-3 [diode_net]=1e-3 [rectifier_bank]=1e-3)
declare -A ng_reltol=([rc_ladder]=3e-5 [rc_mesh]=1e-5 [diode_net]=1e-5 [rectifier_bank]=3e-4)

run() { # mode family n [bench flags]
    local mode=$1 family=$2 n=$3
    shift 3
    local r=$repeat
    [ "$n" -lt 10000 ] && r=$repeat_small
    [ "$n" -ge 100000 ] && r=$repeat_large
    local keep=()
    [ -n "${KEEP:-}" ] && keep=(--keep="$KEEP/$mode")
    echo "load: $(uptime | sed 's/.*load average/load average/')"
    "$bench" --max_n="$n" --timeout="$timeout" --repeat="$r" "${keep[@]}" "$@" \
        --benchmark_filter="^$family/$n/" 2>/dev/null | grep -E '^(reltol|\| (circuit|'"$family"'))'
}

for mode in $modes; do
    for family in $families; do
        for n in $sizes; do
            case $mode in
            equal) run equal "$family" "$n" --vxr_reltol="${vxr_reltol[$family]}" --ng_reltol="${ng_reltol[$family]}" ;;
            default) [ "$n" -ge 10000 ] && run default "$family" "$n" ;;
            esac
        done
    done
done
