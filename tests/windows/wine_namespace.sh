#!/bin/bash
# wine_namespace.sh COMMAND [ARG]...
# Run by unshare as root of a private user, mount and PID namespace: mounts a
# binfmt_misc of the namespace's own that hands 32-bit x86 programs to
# $QEMU_I386 (the machine's settings are left alone), then runs COMMAND.
# Exit 90: the binfmt_misc could not be set up; otherwise COMMAND's status.
set -u
mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc || exit 90
printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:'"$QEMU_I386"':F' \
  > /proc/sys/fs/binfmt_misc/register || exit 90
# The namespace ends with this script: wineserver saves the prefix and exits
# first (wine's own services stay, so after a while they are ended).
"$@"
rc=$?
if [ -n "${WINE32_SERVER:-}" ]; then
  timeout 60 "$WINE32_SERVER" -w || { "$WINE32_SERVER" -k; timeout 60 "$WINE32_SERVER" -w; }
fi
exit $rc
