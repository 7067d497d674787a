#!/bin/sh
# Runs a command under a file-size limit: limited.sh BLOCKS command...
ulimit -f "$1" || exit 99
shift
exec "$@"
