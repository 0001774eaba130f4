#!/usr/bin/env bash
# Runs a Windows program under wine64 with one pseudo-terminal as its only serial port.
#
#   run-in-namespace.sh [--display] [--locale NAME] PREFIX PROGRAM [ARGS...]
#
# Wine maps COM ports to /dev/ttyS*, /dev/ttyUSB* and /dev/ttyACM* by itself, and /dev/ttyS0 is
# the console on the machines this runs on. So every wine process runs in a private mount
# namespace whose /dev is a fresh tmpfs with only what wine needs, plus a pseudo-terminal that
# HKLM\Software\Wine\Ports maps as COM$PTY_PORT; the program finds that number in
# TAVELKORN_PTY_PORT. PREFIX is made anew each run (it holds the mapping), and its wineserver is
# ended on the way out. Needs root: it mounts, in its own namespace only.
#
# The terminal's other end is a small device: every file NAME.bytes that appears in the folder
# named by TAVELKORN_PTY_DEVICE (a Windows path) is written into the line and removed, a file
# NAME.repeat is written every 20 ms for as long as it is there (as the measuring device sends its
# telegrams), and line.txt there tells the line's settings ("38400 8N1 rtscts=0 raw", raw once a
# program has set the port up), so a test can
# send what a measuring device sends and see how the port was set up. A file named hangup makes
# the device go away as an unplugged adapter does: the terminal's far end is closed for good.
#
# --display starts a private Xvfb in the namespace and gives it to the program, so that wine's
# own display driver and Qt's qwindows plugin run as on a desktop. --locale runs wine in that
# glibc locale (built into the prefix's own folder, so the machine needs none), which wine takes
# as the Windows user's locale. A PROGRAM that is no .exe is a bash script run in the namespace
# with WINE, WINEPREFIX, WINESERVER and the device's folder (TAVELKORN_PTY_FOLDER) set, for tests
# that start several Windows programs (an installer, then what it installed).
set -euo pipefail

readonly PTY_PORT=3
# Outside the names wine scans, so the mapping below is its only port.
readonly PTY_PATH=/dev/tavelkorn-pty
readonly WINE=/usr/lib/wine/wine64
readonly WINESERVER=/usr/lib/wine/wineserver
readonly PYTHON=/usr/bin/python3

fail() {
  echo "run-in-namespace.sh: $*" >&2
  exit 1
}
# shellcheck source=tests/windows/namespace-check.sh
source "$(dirname "$0")/namespace-check.sh"

# Wine's Z: drive is the root of this machine's file system.
winepath_of() {
  printf 'Z:%s' "${1//\//\\}"
}

if [ "${1:-}" != --in-namespace ]; then
  [ $# -ge 2 ] || fail "usage: run-in-namespace.sh [--display] [--locale NAME] PREFIX PROGRAM [ARGS...]"
  [ "$(id -u)" -eq 0 ] ||
    fail "needs root to give wine a /dev of its own in a private mount namespace (CI runs as root)"
  exec unshare --mount --propagation private -- \
    bash "$0" --in-namespace "$(readlink /proc/self/ns/mnt)" "$@"
fi

started_in=$2
shift 2
display=false
locale=""
while [ $# -gt 0 ]; do
  case $1 in
    --display) display=true ;;
    --locale)
      locale=${2:?--locale needs a name}
      shift
      ;;
    *) break ;;
  esac
  shift
done
[ $# -ge 2 ] || fail "usage: run-in-namespace.sh [--display] [--locale NAME] PREFIX PROGRAM [ARGS...]"
prefix=$1
program=$2
shift 2

# Nothing below may mount in the namespace this was started in, nor where mounts propagate back.
require_private_namespace "$started_in"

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

# The pseudo-terminal's master stays open in this helper until the script closes its input. It
# writes what the program under test leaves in the device's folder into the line, in the order
# of the names, and tells the line's settings (termios calls on the master read the slave's).
device_folder=/dev/shm/tavelkorn-device
mkdir "$device_folder"
device_script=$(
  cat <<'EOF_DEVICE'
import fcntl, os, select, sys, termios
folder = sys.argv[1]
master, slave = os.openpty()
print(os.ttyname(slave), flush=True)
os.close(slave)
fcntl.fcntl(master, fcntl.F_SETFL, fcntl.fcntl(master, fcntl.F_GETFL) | os.O_NONBLOCK)
speeds = {getattr(termios, "B%d" % n): n for n in (1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200)}
sizes = {termios.CS5: 5, termios.CS6: 6, termios.CS7: 7, termios.CS8: 8}
told = None
while True:
    if select.select([0], [], [], 0.02)[0] and not os.read(0, 64):
        break
    if master is None:
        continue
    if os.path.exists(os.path.join(folder, "hangup")):
        os.close(master)
        master = None
        continue
    try:
        os.read(master, 4096)  # what the program sends; nothing is answered
    except OSError:
        pass
    iflag, oflag, cflag, lflag, ispeed, ospeed, cc = termios.tcgetattr(master)
    parity = "N" if not cflag & termios.PARENB else ("O" if cflag & termios.PARODD else "E")
    # A program that set the port up made it raw; the terminal starts in line mode at 38400.
    line = "%s %d%s%d rtscts=%d%s\n" % (speeds.get(ospeed, "other"), sizes[cflag & termios.CSIZE],
                                       parity, 2 if cflag & termios.CSTOPB else 1,
                                       1 if cflag & termios.CRTSCTS else 0,
                                       "" if lflag & termios.ICANON else " raw")
    if line != told:
        with open(os.path.join(folder, "line.tmp"), "w") as f:
            f.write(line)
        os.rename(os.path.join(folder, "line.tmp"), os.path.join(folder, "line.txt"))
        told = line
    names = sorted(os.listdir(folder))
    for name in (n for n in names if n.endswith(".bytes") or n.endswith(".repeat")):
        path = os.path.join(folder, name)
        with open(path, "rb") as f:
            data = f.read(65536)
        if name.endswith(".bytes"):
            os.remove(path)
        while data:
            try:
                data = data[os.write(master, data):]
            except BlockingIOError:
                select.select([], [master], [], 0.02)
EOF_DEVICE
)
coproc PTY_HOLDER { exec "$PYTHON" -c "$device_script" "$device_folder"; }
pty_holder_pid=$PTY_HOLDER_PID

xvfb_pid=""
cleanup() {
  WINEPREFIX=$prefix "$WINESERVER" -k 2>/dev/null && WINEPREFIX=$prefix "$WINESERVER" -w
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  kill "$pty_holder_pid" 2>/dev/null || true
  wait "$pty_holder_pid" 2>/dev/null || true
}
trap cleanup EXIT

read -r pty_slave <&"${PTY_HOLDER[0]}" || fail "the pseudo-terminal helper did not start"
[[ $pty_slave == /dev/pts/* && -c $pty_slave ]] || fail "no pseudo-terminal at '$pty_slave'"
touch "$PTY_PATH"
mount --bind "$pty_slave" "$PTY_PATH"

require_private_dev
# For the scripts this runs, which check both again before they start wine.
export TAVELKORN_STARTED_IN_NS=$started_in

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
# Wine takes its ANSI code page from the locale: 1252 for this one and for the German one.
export LC_ALL=C.UTF-8
if [ -n "$locale" ]; then
  [[ $locale =~ ^([a-z]{2}_[A-Z]{2})\.UTF-8$ ]] || fail "--locale takes a name like de_DE.UTF-8"
  mkdir -p "$prefix.locales"
  localedef -i "${BASH_REMATCH[1]}" -f UTF-8 "$prefix.locales/$locale" ||
    fail "could not build the locale $locale"
  export LOCPATH=$prefix.locales
  # Bash itself keeps the locale it started with and says so; wine, started afresh, takes it.
  { export LC_ALL=$locale; } 2>/dev/null
fi
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

# wineboot talks about what it sets up (and the 32-bit half it cannot); shown when it fails.
boot_log=$prefix.log
"$WINE" wineboot --init >"$boot_log" 2>&1 || { cat "$boot_log" >&2; fail "wineboot failed"; }
# The port mapping; and since wine brings no fonts of its own here, the window's text in
# Liberation Sans wherever a program asks for Windows' usual faces.
cp /usr/share/fonts/truetype/liberation2/LiberationSans-*.ttf "$prefix/drive_c/windows/Fonts/"
{
  printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\n"COM%s"="%s"\n\n' \
    "$PTY_PORT" "$PTY_PATH"
  printf '[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\n'
  for face in "Segoe UI" "Tahoma" "MS Shell Dlg" "MS Shell Dlg 2" "Arial" "Microsoft Sans Serif"; do
    printf '"%s"="Liberation Sans"\n' "$face"
  done
} >"$prefix.reg"
"$WINE" regedit /S "$(winepath_of "$prefix.reg")" || fail "regedit did not take $prefix.reg"
# Wine reads the port mapping when it starts.
"$WINESERVER" -k || true
"$WINESERVER" -w

if $display; then
  command -v Xvfb >/dev/null && command -v xauth >/dev/null || fail "--display needs Xvfb and xauth"
  # Xvfb takes the first free display number itself and writes it to fd 3 once clients can
  # connect; only holders of the cookie may.
  cookie=$(mcookie)
  export XAUTHORITY=$prefix.xauth
  : >"$XAUTHORITY"
  xauth -q -f "$XAUTHORITY" add :0 . "$cookie"
  Xvfb -displayfd 3 -nolisten tcp -auth "$XAUTHORITY" -screen 0 1024x768x24 \
    3>"$prefix.display" 2>"$prefix.xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do
    grep -q . "$prefix.display" 2>/dev/null && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  number=$(tr -dc 0-9 <"$prefix.display")
  [ -n "$number" ] || { cat "$prefix.xvfb.log" >&2; fail "Xvfb did not start"; }
  xauth -q -f "$XAUTHORITY" add ":$number" . "$cookie"
  export DISPLAY=:$number
fi

# The DLLs of a program that is not deployed yet: Qt's and the compiler's, where the build found
# them (a list of folders as PATH has it).
if [ -n "${TAVELKORN_WINE_DLL_DIRS:-}" ]; then
  WINEPATH=""
  IFS=: read -ra dll_dirs <<<"$TAVELKORN_WINE_DLL_DIRS"
  for dir in "${dll_dirs[@]}"; do
    WINEPATH+="${WINEPATH:+;}$(winepath_of "$dir")"
  done
  export WINEPATH
fi
export TAVELKORN_PTY_PORT=$PTY_PORT
TAVELKORN_PTY_DEVICE=$(winepath_of "$device_folder")
export TAVELKORN_PTY_DEVICE
export TAVELKORN_PTY_FOLDER=$device_folder
if [[ $program == *.exe ]]; then
  "$WINE" "$program" "$@"
else
  export WINE
  bash "$program" "$@"
fi
