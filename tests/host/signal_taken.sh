# Sourced by the signal test scripts.

# with_default_signals COMMAND...: runs COMMAND with every signal at its
# default action. A shell starts a background command with SIGINT and SIGQUIT
# ignored (and a test run under nohup has SIGHUP ignored), and vxrsim leaves a
# signal ignored at its start ignored. Run in the background, $! is the
# command's process id.
with_default_signals() {
  exec env --default-signal "$@"
}

# signal_number NAME: prints the number of signal NAME (INT, TERM, ...).
signal_number() {
  _number=1
  while [ $_number -lt 32 ] && [ "$(kill -l $_number)" != "$1" ]; do _number=$((_number + 1)); done
  echo $_number
}

# signal_taken PID NUMBER: waits until process PID no longer has signal
# NUMBER pending, that is until it has taken it; fails when PID is gone
# first. Reads with shell builtins only, so that it returns within
# microseconds of the moment.
signal_taken() {
  _tries=0
  while [ $_tries -lt 1000000 ]; do
    _pending=
    while read -r _key _value; do
      case $_key in ShdPnd:) _pending=$_value ;; esac
    done 2>/dev/null <"/proc/$1/status" || return 1
    [ -n "$_pending" ] || return 1
    [ $((0x$_pending >> ($2 - 1) & 1)) -eq 0 ] && return 0
    _tries=$((_tries + 1))
  done
  return 1
}

# wait_in_kernel PID PATTERN: waits until process PID sleeps in a kernel
# function that the glob PATTERN matches (/proc/PID/wchan: *pipe_write while
# a write to a full pipe blocks, *poll* while it waits in poll); fails when
# PID has ended first, or after a million looks. Shell builtins only, as in
# signal_taken.
wait_in_kernel() {
  _tries=0
  while [ $_tries -lt 1000000 ]; do
    _state=
    read -r _ _ _state _ 2>/dev/null <"/proc/$1/stat"
    case $_state in '' | Z | X) return 1 ;; esac
    _wchan=
    read -r _wchan 2>/dev/null <"/proc/$1/wchan" # no line feed: read's status says nothing
    case $_wchan in $2) return 0 ;; esac
    _tries=$((_tries + 1))
  done
  return 1
}

# read_clock: sets _clock to the time since boot in hundredths of a second
# (/proc/uptime, read with builtins). Two readings D apart in it are less
# than D + 1 hundredths apart.
read_clock() {
  read -r _uptime _ </proc/uptime
  _clock=${_uptime%.*}${_uptime#*.}
}

# A span of read_clock readings within which vxrsim surely takes two signals
# as one request delivered twice (it does within 50 ms).
repeat_window_clock=3

# wait_for_file TEST PATTERN: waits until `[ TEST FILE ]` holds for a file
# FILE the glob PATTERN names (-e: it exists, -s: it is not empty), or 60 s.
wait_for_file() {
  _tries=0
  while [ $_tries -lt 600 ]; do
    for _f in $2; do
      [ "$1" "$_f" ] && return 0
    done
    sleep 0.1
    _tries=$((_tries + 1))
  done
  return 1
}

# watchdog PID: in the background, kills process PID with KILL should it
# still run after 60 s, so that a stop that hangs fails its test.
watchdog() {
  (
    _tries=0
    while kill -0 "$1" 2>/dev/null; do
      if [ $_tries -ge 600 ]; then kill -s KILL "$1"; break; fi
      sleep 0.1
      _tries=$((_tries + 1))
    done
  ) >/dev/null 2>&1 &
}

# open_writer FIFO PID: opens FIFO's writing end as descriptor 3, which
# returns once process PID has opened FIFO to read it. Should PID end first, a
# reader started here lets the open return (and the writes go nowhere).
# close_writer FIFO closes it and ends that reader.
open_writer() {
  (
    while kill -0 "$2" 2>/dev/null; do sleep 0.1; done
    exec cat "$1" >/dev/null
  ) &
  _stand_in=$!
  exec 3>"$1"
}
close_writer() {
  exec 3>&-
  kill $_stand_in 2>/dev/null
  wait $_stand_in 2>/dev/null
  rm -f "$1"
}
