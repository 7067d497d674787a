#!/bin/sh
# Runs a command under a limit: limited.sh BLOCKS command... (file size) or
# limited.sh -n FILES command... (open files).
if [ "$1" = -n ]; then
  ulimit -n "$2" || exit 99
  shift
else
  ulimit -f "$1" || exit 99
fi
shift
exec "$@"
