#!/bin/bash
# choose_runner.sh M32_RUN
# Picks the cheapest way this machine has to run a 32-bit Windows program and
# prints it as one line "WAY<tab>TEXT":
#   native    on Windows (an MSYS or Cygwin shell);
#   wine      a wine on PATH that runs 32-bit programs;
#   direct    the unpacked 32-bit wine of scripts/setup.sh ($VXR_WINE32_DIR,
#             default $HOME/.cache/vxr-wine32) run as it is, where the kernel
#             runs 32-bit programs (M32_RUN, the -m32 build's VXR_M32_RUN, is
#             "native");
#   emulated  that wine under qemu-i386, in a private user, mount and PID
#             namespace (wine_namespace.sh);
#   none      no way: TEXT gives the reason.
# TEXT says how the programs run, or why they cannot.
set -u
m32_run=$1
here=$(cd "$(dirname "$0")" && pwd)
# Seconds a wine on PATH may take to answer, its first start (a new prefix) included.
readonly wine_probe_seconds=300

case "$(uname -s)" in
  MINGW*|MSYS*|CYGWIN*) printf 'native\tnatively on Windows\n'; exit 0 ;;
esac
why=""
if wine=$(command -v wine); then
  if timeout "$wine_probe_seconds" wine cmd /c exit 0 >/dev/null 2>&1; then
    printf 'wine\tunder %s\n' "$wine"
    exit 0
  fi
  why="$wine does not run 32-bit programs; "
fi
dir=${VXR_WINE32_DIR:-}
[ -n "$dir" ] || dir=${HOME:-/root}/.cache/vxr-wine32
if [ ! -x "$dir/root/usr/lib/wine/wine" ]; then
  printf 'none\t%sno 32-bit wine in %s (scripts/setup.sh unpacks one there)\n' "$why" "$dir"
  exit 0
fi
if [ "$m32_run" = native ]; then
  printf 'direct\tunder the 32-bit wine of %s, run directly (this kernel runs 32-bit programs)\n' "$dir"
  exit 0
fi
if ! qemu=$(command -v qemu-i386); then
  printf 'none\t%sthis kernel does not run 32-bit programs and there is no qemu-i386 (Debian qemu-user)\n' "$why"
  exit 0
fi
if ! command -v unshare >/dev/null ||
   ! QEMU_I386=$qemu unshare -U -r -m -p -f --mount-proc --kill-child "$here/wine_namespace.sh" true >/dev/null 2>&1; then
  printf 'none\t%sthis kernel does not run 32-bit programs and no user namespace with its own binfmt_misc for %s can be made\n' "$why" "$qemu"
  exit 0
fi
printf 'emulated\tunder the 32-bit wine of %s, emulated by %s\n' "$dir" "$qemu"
