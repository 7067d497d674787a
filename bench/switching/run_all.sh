#!/bin/bash
# Runs every switching circuit (bench/switching/*.cir) and every shared user
# circuit (SHARED, default /work/shared/circuits/*.cir) through one build's
# vxrsim, quietly and with its statistics, and prints one line per circuit:
# the time its transient reached (the last row written; "-" without a
# transient), the points, load passes, Newton iterations and seconds the host
# reports for each analysis, joined by "+" in the netlist's order (an AC
# analysis's and a transient's include their operating point's), then the
# exit status (124: cut off by TIMEOUT, whose rows are kept) and "damped" where
# a transient said it damped a ring. Run it on two builds and compare the
# tables line by line. The longest, the two undamped avalanche runs
# (uis_avalanche_torvex_en.cir), take ten times as long as any other
# circuit, most of which take seconds.
#
#   bench/switching/run_all.sh [BUILD_DIR]        (default: build)
#
# Libraries are taken from every directory of the build that holds a .so; a
# circuit whose .lib the build has not made is listed as skipped. Environment:
# TIMEOUT (seconds per circuit, default 600), JOBS (circuits run at once,
# default 1; their seconds then include the others' load), SHARED (the shared
# circuits' directory), ONLY and SKIP (regular expressions the circuit's file
# name must match, and must not).
set -u
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd) || exit 2
sim=$build/host/vxrsim
[ -x "$sim" ] || { echo "no $sim: build the vxrsim target" >&2; exit 2; }
shared=${SHARED:-/work/shared/circuits}
timeout=${TIMEOUT:-600}
jobs=${JOBS:-1}
only=${ONLY:-}
skip=${SKIP:-}

libdirs=$(find "$build" -name '*.so' -not -path '*/CMakeFiles/*' -printf '%h\n' | sort -u | tr '\n' ':')
export VXR_LIBRARY_PATH=${libdirs%:}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

circuits=()
for f in "$here"/*.cir "$shared"/*.cir; do
    [ -f "$f" ] || continue
    [ -z "$only" ] || [[ $(basename "$f") =~ $only ]] || continue
    [ -z "$skip" ] || ! [[ $(basename "$f") =~ $skip ]] || continue
    circuits+=("$f")
done

# One circuit's line into $work/<index>.line.
run_one() {
    local i=$1 f=$2 name dir lib missing=""
    name=$(basename "$(dirname "$f")")/$(basename "$f")
    for lib in $(sed -n 's/^\.lib[[:space:]]\+\([^[:space:]]\+\).*/\1/Ip' "$f"); do
        [ -n "$(find "$build" -name "$lib" -not -path '*/CMakeFiles/*' -print -quit)" ] || missing+=" $lib"
    done
    if [ -n "$missing" ]; then
        printf '%-52s skipped: the build has not made%s\n' "$name" "$missing" >"$work/$i.line"
        return
    fi
    dir=$work/$i
    mkdir -p "$dir"
    timeout "$timeout" "$sim" -q -s -o "$dir/rows.csv" "$f" >/dev/null 2>"$dir/stderr"
    local rc=$?
    local tend=-
    for csv in "$dir"/rows.tran.csv "$dir"/rows.tran.incomplete.csv; do
        [ -f "$csv" ] && tend=$(tail -n 1 "$csv" | cut -d, -f1)
    done
    # "vxrsim: .tran: 9232 points, 16455 Newton iterations (1.78 per point), 28512 load passes, ..., 1.080 s"
    # (".dc VD: 61 points, ..." for a sweep)
    awk -v name="$name" -v tend="$tend" -v rc="$rc" '
        function add(list, v) { return list (list == "" ? "" : "+") v }
        /^vxrsim: \.[a-z]+[^:]*: [0-9]+ points,/ {
            kind = $2; sub(/^\./, "", kind); sub(/:$/, "", kind)
            kinds = add(kinds, kind)
            for (k = 3; k <= NF; ++k) {
                if ($(k + 1) ~ /^points,?$/) points = add(points, $k)
                if ($(k + 1) == "Newton") newton = add(newton, $k)
                if ($(k + 1) == "load") loads = add(loads, $k)
                if ($(k + 1) ~ /^s,?$/) seconds = add(seconds, $k)
            }
        }
        /^vxrsim: \.tran: damped a ring/ { damped = " damped" }
        END {
            if (kinds == "") kinds = points = loads = newton = seconds = "-"
            if (tend != "-") tend = sprintf("%.7g", tend)
            printf "%-52s %-10s %12s %9s %10s %10s %9s %4d%s\n", name, kinds, tend, points, loads, newton, seconds, rc, damped
        }' "$dir/stderr" >"$work/$i.line"
    rm -rf "$dir"
}
export -f run_one
export build work sim timeout

printf '%-52s %-10s %12s %9s %10s %10s %9s %4s\n' circuit analyses "end time" points "load pass" newton seconds exit
for i in "${!circuits[@]}"; do printf '%s\0%s\0' "$i" "${circuits[$i]}"; done |
    xargs -0 -n 2 -P "$jobs" bash -c 'run_one "$1" "$2"' _
for i in "${!circuits[@]}"; do cat "$work/$i.line"; done
