#!/usr/bin/env bash
# Builds and runs the whole test suite in three configurations: the normal
# 64-bit build, AddressSanitizer + UndefinedBehaviorSanitizer, and 32-bit
# (natively or under qemu-i386); then cross-builds the 32-bit Windows DLLs,
# checks them and runs them (natively or under wine). Ends with one line per
# deliverable and configuration: how its tests ran or why not, and its time.
# With VXR_PRUNE=1 (as .ci/run sets it) the sanitizer tree, which no later
# step uses, is removed once its tests have passed, so that a run needs about
# 3 GB of free disk.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 8)
started=$(date +%s)
summary=()  # "SECONDS<tab>LINE", one per configuration; SECONDS empty on a deliverable's own line

# Counts of the last ctest run in $1 (its output in $1/ctest-output.log).
ctest_counts() {
  local log=$1/ctest-output.log total skipped
  total=$(sed -n 's/.* tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -1)
  skipped=$(grep -c -E '^\s+[0-9]+ - .*\((Skipped|Disabled)\)' "$log" || true)
  echo "$(( ${total:-0} - skipped )) tests passed, ${skipped} skipped"
}

# run_config DIR WHAT HOW CMAKE_ARGS...: configures, builds and runs DIR's
# tests; WHAT names the deliverables they test, HOW says how they run.
run_config() {
  local dir=$1 what=$2 how=$3 t0
  shift 3
  t0=$(date +%s)
  echo "=== configuration ${dir} ($*)"
  cmake -S . -B "$dir" -G Ninja "${test_build_flags[@]}" "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$dir" -j"$jobs" --output-on-failure --timeout 600 | tee "$dir/ctest-output.log"
  summary+=("$(( $(date +%s) - t0 ))"$'\t'"${dir}: ${what}: $(ctest_counts "$dir"), ${how}")
}

# Debug information as line tables only: backtraces and sanitizer reports keep
# their files and lines, and the build trees together stay within a few GB
# (full debug information puts 60-170 MB in each test program).
# The sanitizer build at -O1, as the sanitizers advise: half the size of
# -O0, every check kept.
test_build_flags=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
                  -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1")
# The g++ builds below fail on a compiler warning, all but the sanitizer
# build: the sanitizers' instrumentation gives false -Wmaybe-uninitialized
# reports (in libstdc++'s <regex> here), and GCC advises against -Werror
# with them. A build without VXR_WERROR (the default) only prints a warning.
werror=(-DVXR_WERROR=ON)
echo "=== free disk space at the start: $(df -Ph . | awk 'NR == 2 {print $4}')"

run_config build "libraries and vxrsim" natively -DCMAKE_BUILD_TYPE=RelWithDebInfo "${werror[@]}"
run_config build-asan "libraries and vxrsim" "natively, under AddressSanitizer and UndefinedBehaviorSanitizer" \
  -DCMAKE_BUILD_TYPE=Debug -DVXR_SANITIZE=ON
[ "${VXR_PRUNE:-0}" != 1 ] || rm -rf build-asan
# 32-bit: natively where the kernel runs 32-bit programs, otherwise under
# qemu-i386 (the build's CMake finds which: cmake/emulator.cmake).
cmake -S . -B build-m32 -G Ninja "${test_build_flags[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVXR_M32=ON "${werror[@]}" >/dev/null
case "$(sed -n 's/^VXR_M32_RUN:INTERNAL=//p' build-m32/CMakeCache.txt)" in
  native) m32_how="natively" ;;
  none) m32_how="" ;;
  *) m32_how="under $(sed -n 's/^CMAKE_CROSSCOMPILING_EMULATOR:[A-Z]*=//p;s/^VXR_QEMU_I386:[A-Z]*=//p' build-m32/CMakeCache.txt | head -1)" ;;
esac
if [ -n "$m32_how" ]; then
  echo "=== configuration build-m32: the 32-bit tests run ${m32_how}"
  run_config build-m32 "libraries and vxrsim" "$m32_how" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVXR_M32=ON "${werror[@]}"
else
  t0=$(date +%s)
  cmake --build build-m32 -j"$jobs"
  summary+=("$(( $(date +%s) - t0 ))"$'\t'"build-m32: libraries and vxrsim: built only, this kernel does not run 32-bit programs and qemu-i386 is missing (scripts/setup.sh installs it)")
fi
# The 32-bit Windows DLLs, cross-built with MinGW-w64; their tests read the PE headers
# and compare each export table with the dynamic symbol table of the .so built above,
# and the smoke test loads and runs each DLL (under wine here) and compares what it
# loaded with the 32-bit Linux build (tests/windows/run_smoke.sh).
run_config build-win32 "TORVEX_EN.dll and TORVEX.dll" "their export tables checked, the smoke test as below" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${werror[@]}" \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake \
  -DVXR_LINUX_BUILD="$PWD/build" -DVXR_LINUX32_BUILD="$PWD/build-m32"
smoke=$(grep -h '^windows smoke test' build-win32/Testing/Temporary/LastTest.log 2>/dev/null || true)
for dll in TORVEX_EN.dll TORVEX.dll; do
  line=$(grep -m1 "^windows smoke test: $dll ran " <<< "$smoke" | sed 's/^windows smoke test: //' || true)
  [ -n "$line" ] || line="$dll $(grep -m1 '^windows smoke test not run: ' <<< "$smoke" | sed 's/^windows smoke test //' || true)"
  [ "$line" != "$dll " ] || line="$dll did not run: the smoke test reported nothing"
  summary+=($'\t'"build-win32: ${line}")
done
# libFuzzer over the table-model reader (clang), for a bounded number of inputs.
if command -v clang++ >/dev/null 2>&1; then
  t0=$(date +%s)
  echo "=== libFuzzer (build-fuzz)"
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja "${test_build_flags[@]}" -DCMAKE_BUILD_TYPE=Debug -DVXR_SANITIZE=ON \
    -DVXR_BENCH=OFF >/dev/null
  cmake --build build-fuzz -j"$jobs" --target fuzz_table_file
  ctest --test-dir build-fuzz -R libfuzzer --output-on-failure --timeout 600 | tee build-fuzz/ctest-output.log
  summary+=("$(( $(date +%s) - t0 ))"$'\t'"build-fuzz: the table-model reader: $(ctest_counts build-fuzz), natively under libFuzzer")
else
  summary+=($'\t'"build-fuzz: not run, no clang++ (scripts/setup.sh installs it)")
fi

total=$(( $(date +%s) - started ))
echo "=== summary (${total} s in all)"
for entry in "${summary[@]}"; do
  s=${entry%%$'\t'*}
  if [ -n "$s" ]; then
    echo "${entry#*$'\t'}; ${s} s, $(( 100 * s / (total > 0 ? total : 1) ))% of the time"
  else
    echo "${entry#*$'\t'}"
  fi
done
echo "all configurations passed"
