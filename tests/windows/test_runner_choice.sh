#!/bin/bash
# test_runner_choice.sh
# choose_runner.sh and run_smoke.sh on a machine of fakes: each case gives
# PATH only the real tools the scripts use and fake uname, wine, qemu-i386 and
# unshare, and a fake unpacked wine where the case has one.
#   - the choice takes the cheapest way the machine has;
#   - run_smoke.sh is skipped (77) only where no way exists, and a program
#     that does not start, differs, says nothing or hangs fails (1).
set -u
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
tools=$tmp/tools
mkdir -p "$tools"
for t in basename cat chmod cp date dirname grep head mkdir mktemp rm sed sleep timeout tr; do
  ln -s "$(command -v "$t")" "$tools/$t"
done
failures=0
check() { # NAME WANT GOT
  if [ "$2" != "$3" ]; then echo "FAIL $1: want '$2', got '$3'"; failures=$((failures + 1)); fi
}

# fake_machine DIR UNAME WINE UNPACKED QEMU UNSHARE
#   WINE: none | ok (runs 32-bit programs) | broken | a shell body for the
#   program runs ("$1" is the program); UNPACKED: yes | no; QEMU: yes | no;
#   UNSHARE: ok | fail | none.
fake_machine() {
  local dir=$1
  rm -rf "$dir" && mkdir -p "$dir/bin" "$dir/wine32"
  printf '#!/bin/bash\necho %s\n' "$2" > "$dir/bin/uname"
  case "$3" in
    none) ;;
    ok) printf '#!/bin/bash\nexit 0\n' > "$dir/bin/wine" ;;
    broken) printf '#!/bin/bash\nexit 1\n' > "$dir/bin/wine" ;;
    *) printf '#!/bin/bash\n[ "$1" = cmd ] && exit 0\n%s\n' "$3" > "$dir/bin/wine" ;;
  esac
  if [ "$4" = yes ]; then
    mkdir -p "$dir/wine32/root/usr/lib/wine"
    printf '#!/bin/bash\nexit 0\n' > "$dir/wine32/root/usr/lib/wine/wine"
  fi
  [ "$5" = no ] || printf '#!/bin/bash\nexit 0\n' > "$dir/bin/qemu-i386"
  case "$6" in
    ok) printf '#!/bin/bash\nexit 0\n' > "$dir/bin/unshare" ;;
    fail) printf '#!/bin/bash\nexit 1\n' > "$dir/bin/unshare" ;;
  esac
  chmod +x "$dir"/bin/* "$dir"/wine32/root/usr/lib/wine/wine 2>/dev/null
  return 0
}

# ---- the choice ----
# name | uname | wine on PATH | unpacked wine | -m32 programs run | qemu-i386 | unshare | way
cases="
windows-msys      | MINGW32_NT-10.0 | ok     | yes | native    | yes | ok   | native
windows-cygwin    | CYGWIN_NT-10.0  | none   | no  | none      | no  | none | native
wine-on-path      | Linux           | ok     | yes | native    | yes | ok   | wine
wine-before-emul  | Linux           | ok     | yes | qemu-i386 | yes | ok   | wine
broken-wine       | Linux           | broken | yes | native    | yes | ok   | direct
32-bit-kernel     | Linux           | none   | yes | native    | yes | ok   | direct
emulation-only    | Linux           | none   | yes | qemu-i386 | yes | ok   | emulated
no-namespace      | Linux           | none   | yes | qemu-i386 | yes | fail | none
no-unshare        | Linux           | none   | yes | qemu-i386 | yes | none | none
no-qemu           | Linux           | none   | yes | none      | no  | ok   | none
no-unpacked-wine  | Linux           | none   | no  | native    | yes | ok   | none
broken-wine-alone | Linux           | broken | no  | native    | yes | ok   | none
"
while IFS='|' read -r name uname wine unpacked m32 qemu unshare want; do
  read -r name <<< "$name"
  [ -n "$name" ] || continue
  read -r uname <<< "$uname"; read -r wine <<< "$wine"; read -r unpacked <<< "$unpacked"
  read -r m32 <<< "$m32"; read -r qemu <<< "$qemu"; read -r unshare <<< "$unshare"; read -r want <<< "$want"
  m=$tmp/$name
  fake_machine "$m" "$uname" "$wine" "$unpacked" "$qemu" "$unshare"
  line=$(PATH=$m/bin:$tools VXR_WINE32_DIR=$m/wine32 "$here/choose_runner.sh" "$m32")
  check "choice $name" "$want" "${line%%$'\t'*}"
  [ -n "${line#*$'\t'}" ] || check "choice $name says how" "a text" ""
done <<< "$cases"

# ---- run_smoke.sh: skipped only where no way exists ----
# A -m32 build whose programs run natively; its smoke program lists three values.
l32=$tmp/linux32
mkdir -p "$l32/models/torvex/en" "$l32/tests/windows"
echo "VXR_M32_RUN:INTERNAL=native" > "$l32/CMakeCache.txt"
: > "$l32/models/torvex/en/LIB.so"
printf '#!/bin/bash\nprintf "dll_smoke: started (%%s)\\nvalue a 1\\nvalue b 2\\nvalue c 3\\n" "$1"\n' > "$l32/tests/windows/dll_smoke_1"
chmod +x "$l32/tests/windows/dll_smoke_1"
: > "$tmp/dll_smoke_1.exe"
: > "$tmp/LIB.dll"
started='echo "dll_smoke: started ($2)"'
agrees='echo "dll_smoke: 3 values bit-identical, 0 within the tolerance"; echo "dll_smoke: agrees with the reference"'
# name | the wine's program runs | bound (s) | exit | a line the output must have
smoke_cases="
agrees          | $started; $agrees; exit 0                     | 600 | 0  | LIB.dll ran under .* 3 values bit-identical, 0 within the tolerance, agrees
cannot-start    | exit 53                                       | 600 | 1  | FAILED: LIB.dll: dll_smoke_1.exe did not start under .*(exit 53)
differs         | $started; echo 'dll_smoke: DIFFERS from the reference'; exit 1 | 600 | 1 | FAILED: LIB.dll: dll_smoke_1.exe exited with 1
silent-success  | $started; exit 0                              | 600 | 1  | FAILED: LIB.dll: dll_smoke_1.exe exited with 0 .*without agreement
exit-77         | $started; exit 77                             | 600 | 1  | FAILED: LIB.dll
hangs           | $started; sleep 60                            | 62  | 1  | FAILED: LIB.dll: dll_smoke_1.exe started but did not finish within
hangs-at-start  | sleep 60                                      | 62  | 1  | FAILED: LIB.dll: dll_smoke_1.exe did not start within
no-way          | none                                          | 600 | 77 | not run: no 32-bit wine in
"
while IFS='|' read -r name body bound want_rc want_line; do
  read -r name <<< "$name"
  [ -n "$name" ] || continue
  read -r body <<< "$body"; read -r bound <<< "$bound"; read -r want_rc <<< "$want_rc"; read -r want_line <<< "$want_line"
  m=$tmp/smoke-$name
  fake_machine "$m" Linux "$body" no no none
  out=$(PATH=$m/bin:$tools VXR_WINE32_DIR=$m/wine32 "$here/run_smoke.sh" "$l32" "$bound" "$tmp/dll_smoke_1.exe" "$tmp/LIB.dll" 2>&1)
  rc=$?
  check "smoke $name exit" "$want_rc" "$rc"
  if ! grep -q -- "$want_line" <<< "$out"; then
    echo "FAIL smoke $name: no line '$want_line' in:"; echo "$out"; failures=$((failures + 1))
  fi
done <<< "$smoke_cases"

[ "$failures" = 0 ] || { echo "$failures failures"; exit 1; }
echo "runner choice and smoke outcomes: every case as expected"
