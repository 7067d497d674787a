#!/bin/bash
# run_smoke.sh LINUX32_BUILD SECONDS EXE DLL [EXE DLL]...
# Runs each Windows smoke program on its DLL and compares the listing with the
# one the 32-bit Linux build's program (same source, LINUX32_BUILD) makes of
# the same library's .so. The Windows programs run the cheapest way the
# machine has (choose_runner.sh): natively on Windows, a wine on PATH, the
# unpacked 32-bit wine of scripts/setup.sh run directly, or that wine under
# qemu-i386.
# Exit 0: every listing agrees, one line per DLL says so and how it ran.
# Exit 77 (a skipped test), with "windows smoke test not run: <reason>": only
# where the machine has no way to run the programs or their references.
# Exit 1, with "windows smoke test FAILED: <reason>": anything else, a run that
# cannot start or does not finish within SECONDS (less a margin kept for
# ctest's own time bound) included.
set -u
here=$(cd "$(dirname "$0")" && pwd)
linux32=$1 seconds=$2
shift 2
notrun() { echo "windows smoke test not run: $*"; exit 77; }
fail() { echo "windows smoke test FAILED: $*"; exit 1; }
# Seconds of the bound kept for ctest and for wineserver's exit.
readonly margin_seconds=60
deadline=$(( $(date +%s) + seconds - margin_seconds ))
work=$(mktemp -d)
server=""
# Waits until the wineserver run directly has saved the prefix and ended
# with wine's own services; after a while they are ended.
wait_server() {
  [ -z "$server" ] || timeout 60 "$server" -w || { "$server" -k; timeout 60 "$server" -w; }
}
cleanup() {
  wait_server
  rm -rf "$work"
}
trap cleanup EXIT
# A program's output without its listing and without wine's note on fonts.
shown() {
  grep -v -e '^\(value\|handle\|batch\) ' -e 'FreeType' -e '^use TrueType fonts' -e '^or equal to 2' \
    -e '^http://www.freetype.org' "$1" | head -40
}

# ---- the references: the 32-bit Linux build's listings ----
m32_run=$(sed -n 's/^VXR_M32_RUN:INTERNAL=//p' "$linux32/CMakeCache.txt" 2>/dev/null)
[ -n "$m32_run" ] || fail "$linux32 is not a configured -m32 build"
[ "$m32_run" != none ] ||
  notrun "the 32-bit Linux programs of $linux32 cannot run here (no qemu-i386), so there is no reference"
m32_prefix=()
if [ "$m32_run" = qemu-i386 ]; then
  m32_prefix=("$(sed -n 's/^VXR_QEMU_I386:[A-Z]*=//p' "$linux32/CMakeCache.txt")")
fi
n=0
args=("$@")
while [ $# -ge 2 ]; do
  exe=$1 dll=$2
  shift 2
  so=$linux32/models/torvex/en/$(basename "$dll" .dll).so
  prog=$linux32/tests/windows/$(basename "$exe" .exe)
  [ -x "$prog" ] && [ -f "$so" ] || fail "no $prog or $so: build the -m32 configuration first"
  "${m32_prefix[@]}" "$prog" "$so" > "$work/ref$n.txt" || { cat "$work/ref$n.txt"; fail "$prog failed on $so"; }
  n=$((n + 1))
done
set -- "${args[@]}"

# ---- a way to run 32-bit Windows programs ----
IFS=$'\t' read -r way how < <("$here/choose_runner.sh" "$m32_run")
runner=()
case "$way" in
  native) ;;
  wine) runner=(wine) ;;
  direct|emulated)
    dir=${VXR_WINE32_DIR:-}
    [ -n "$dir" ] || dir=${HOME:-/root}/.cache/vxr-wine32
    loader=$dir/root/usr/lib/wine/wine
    export WINEPREFIX=$dir/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win32
    unset DISPLAY
    server=$dir/root/usr/lib/wine/wineserver
    runner=("$loader")
    if [ "$way" = emulated ]; then
      QEMU_I386=$(command -v qemu-i386)
      export QEMU_I386 WINE32_SERVER=$server
      server=""  # the namespace waits for it
      runner=(unshare -U -r -m -p -f --mount-proc --kill-child "$here/wine_namespace.sh" "$loader")
    fi
    # user32 imports MinGW's zlib1.dll, which Debian's wine looks for in
    # /usr/i686-w64-mingw32/lib; the unpacked wine has it elsewhere, so the
    # prefix carries a copy.
    sys32=$WINEPREFIX/drive_c/windows/system32
    mkdir -p "$sys32" && cp -n "$dir/root/usr/i686-w64-mingw32/lib/zlib1.dll" "$sys32/" ||
      fail "cannot put zlib1.dll into $sys32"
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      # Made before the first program runs (a program must not start while
      # the prefix is still being made).
      start=$(date +%s)
      timeout -k 10 $(( deadline - start )) "${runner[@]}" wineboot.exe --init > "$work/wineboot.txt" 2>&1
      rc=$?
      wait_server
      echo "windows smoke test: the wine prefix was made in $(( $(date +%s) - start )) s (exit $rc)"
      if [ "$rc" != 0 ] || [ ! -f "$WINEPREFIX/system.reg" ]; then
        shown "$work/wineboot.txt"
        rm -rf "$WINEPREFIX"
        fail "wine could not make its prefix in $WINEPREFIX (exit $rc) $how"
      fi
    fi
    ;;
  *) notrun "$how" ;;
esac
echo "windows smoke test: the DLLs run $how"

# ---- run and compare ----
n=0
while [ $# -ge 2 ]; do
  exe=$1 dll=$2
  shift 2
  name=$(basename "$dll")
  left=$(( deadline - $(date +%s) ))
  [ "$left" -gt 0 ] || fail "no time left for $name (bound ${seconds} s)"
  start=$(date +%s)
  # Relative names: wine maps the working directory onto a drive of its own.
  cp "$exe" "$dll" "$work/"
  (cd "$work" && timeout -k 10 "$left" "${runner[@]}" "./$(basename "$exe")" "$name" "ref$n.txt") \
    > "$work/out$n.txt" 2>&1
  rc=$?
  took=$(( $(date +%s) - start ))
  tr -d '\r' < "$work/out$n.txt" > "$work/log$n.txt"
  shown "$work/log$n.txt"
  echo "($name: exit $rc after $took s)"
  late=""
  [ "$rc" = 124 ] || [ "$rc" = 137 ] && late=" within the time bound (${seconds} s)"
  grep -q '^dll_smoke: started' "$work/log$n.txt" ||
    fail "$name: $(basename "$exe") did not start$late $how (exit $rc)"
  [ -z "$late" ] || fail "$name: $(basename "$exe") started but did not finish$late $how"
  [ "$rc" = 0 ] && grep -q '^dll_smoke: agrees with the reference' "$work/log$n.txt" ||
    fail "$name: $(basename "$exe") exited with $rc $how, without agreement with the 32-bit Linux build"
  counts=$(sed -n 's/^dll_smoke: \([0-9]* values bit-identical, [0-9]* within the tolerance\).*/\1/p' "$work/log$n.txt")
  echo "windows smoke test: $name ran $how in $took s: $counts, agrees with the 32-bit Linux build"
  n=$((n + 1))
done
echo "windows smoke test: $n DLLs agree with the 32-bit Linux build"
