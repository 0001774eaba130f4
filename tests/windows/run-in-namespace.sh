#!/usr/bin/env bash
# Runs a Windows test program under wine64 with one pseudo-terminal as its only serial port.
#
#   run-in-namespace.sh PREFIX PROGRAM [ARGS...]
#
# Wine maps COM ports to /dev/ttyS*, /dev/ttyUSB* and /dev/ttyACM* by itself, and /dev/ttyS0 is
# the console on the machines this runs on. So every wine process runs in a private mount
# namespace whose /dev is a fresh tmpfs with only what wine needs, plus a pseudo-terminal that
# HKLM\Software\Wine\Ports maps as COM$PTY_PORT; the program finds that number in
# TAVELKORN_PTY_PORT. PREFIX is made anew each run (it holds the mapping), and its wineserver is
# ended on the way out. Needs root: it mounts, in its own namespace only.
set -euo pipefail

readonly PTY_PORT=7
# Outside the names wine scans, so the mapping below is its only port.
readonly PTY_PATH=/dev/tavelkorn-pty
readonly WINE=/usr/lib/wine/wine64
readonly WINESERVER=/usr/lib/wine/wineserver
readonly PYTHON=/usr/bin/python3

fail() {
  echo "run-in-namespace.sh: $*" >&2
  exit 1
}

if [ "${1:-}" != --in-namespace ]; then
  [ $# -ge 2 ] || fail "usage: run-in-namespace.sh PREFIX PROGRAM [ARGS...]"
  [ "$(id -u)" -eq 0 ] ||
    fail "needs root to give wine a /dev of its own in a private mount namespace (CI runs as root)"
  exec unshare --mount --propagation private -- \
    bash "$0" --in-namespace "$(readlink /proc/self/ns/mnt)" "$@"
fi

started_in=$2
prefix=$3
program=$4
shift 4

# Nothing below may mount in the namespace this was started in, nor where mounts propagate back.
[ "$(readlink /proc/self/ns/mnt)" != "$started_in" ] ||
  fail "still in the mount namespace it was started in; refusing to mount"
! grep -q ' shared:' /proc/self/mountinfo ||
  fail "a mount still propagates to the namespace it was started in; refusing to mount"

mount -t tmpfs -o mode=0755,nosuid,size=1m tavelkorn-dev /dev
for node in null:1:3 zero:1:5 full:1:7 random:1:8 urandom:1:9 tty:5:0; do
  IFS=: read -r name major minor <<<"$node"
  mknod -m 0666 "/dev/$name" c "$major" "$minor"
done
# A devpts instance of its own: it holds only the test's pseudo-terminal, none of the machine's
# terminals (a bind of /dev/pts would show them all).
mkdir /dev/pts /dev/shm
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 tavelkorn-pts /dev/pts
ln -s pts/ptmx /dev/ptmx
mount -t tmpfs -o mode=1777,nosuid,nodev tavelkorn-shm /dev/shm
ln -s /proc/self/fd /dev/fd
ln -s /proc/self/fd/0 /dev/stdin
ln -s /proc/self/fd/1 /dev/stdout
ln -s /proc/self/fd/2 /dev/stderr

# The pseudo-terminal's master stays open in this helper until the script closes its input.
coproc PTY_HOLDER {
  exec "$PYTHON" -c '
import os, sys
master, slave = os.openpty()
print(os.ttyname(slave), flush=True)
os.close(slave)
sys.stdin.read()
'
}
pty_holder_pid=$PTY_HOLDER_PID

cleanup() {
  WINEPREFIX=$prefix "$WINESERVER" -k 2>/dev/null && WINEPREFIX=$prefix "$WINESERVER" -w
  kill "$pty_holder_pid" 2>/dev/null || true
  wait "$pty_holder_pid" 2>/dev/null || true
}
trap cleanup EXIT

read -r pty_slave <&"${PTY_HOLDER[0]}" || fail "the pseudo-terminal helper did not start"
[[ $pty_slave == /dev/pts/* && -c $pty_slave ]] || fail "no pseudo-terminal at '$pty_slave'"
touch "$PTY_PATH"
mount --bind "$pty_slave" "$PTY_PATH"

# Serial ports are char major 4 (ttyS*, and the virtual consoles), the console is 5:1.
nodes=$(find /dev -type c -exec stat -c '%Hr:%Lr %n' {} +)
grep -qx '1:3 /dev/null' <<<"$nodes" || fail "could not list the device nodes under /dev"
while read -r number path; do
  case $number in
    4:* | 5:1) fail "$path is a serial or console device ($number); not starting wine" ;;
  esac
done <<<"$nodes"

if [ -e "$prefix" ]; then
  [ -f "$prefix/system.reg" ] || fail "$prefix exists and is no wine prefix; not replacing it"
  rm -rf "$prefix"
fi

unset DISPLAY WAYLAND_DISPLAY
export WINEPREFIX=$prefix
export WINESERVER
export WINEDEBUG=-all
# Debian's wineserver puts its socket directory under TMPDIR: on the namespace's own tmpfs it
# leaves nothing behind in /tmp.
export TMPDIR=/dev/shm
# Wine takes its ANSI code page from the locale: 1252 for this one.
export LC_ALL=C.UTF-8
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

# wineboot talks about what it sets up (and the 32-bit half it cannot); shown when it fails.
boot_log=$prefix.log
"$WINE" wineboot --init >"$boot_log" 2>&1 || { cat "$boot_log" >&2; fail "wineboot failed"; }
"$WINE" reg add 'HKLM\Software\Wine\Ports' /v "COM$PTY_PORT" /d "$PTY_PATH" /f >/dev/null
# Wine reads the port mapping when it starts.
"$WINESERVER" -k || true
"$WINESERVER" -w

TAVELKORN_PTY_PORT=$PTY_PORT "$WINE" "$program" "$@"
