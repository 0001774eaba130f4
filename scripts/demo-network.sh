#!/usr/bin/env bash
# Several stations on one broker, and the window viewing them, from a build directory:
#
#   scripts/demo-network.sh BUILD [--show NAME]
#
# A private mosquitto on a free port of 127.0.0.1, three simulated devices with different
# seeds, a tavelkorn-station on each (fake sysfs roots, --port at the device's pseudo-terminal)
# publishing to the broker, and tavelkorn-demo listing the stations after its own simulated
# port. With a display the window opens there (pick a station in the port list); without one
# it runs under a private Xvfb and leaves BUILD/tavelkorn-network.png. Everything is stopped at
# the end, on Ctrl-C too.
set -euo pipefail

build=${1:?usage: scripts/demo-network.sh BUILD [--show NAME]}
shift
shown=mitte
while [ $# -gt 0 ]; do
  case "$1" in
    --show) shown=${2:?--show wants a name}; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
here=$(cd "$(dirname "$0")" && pwd)
station_bin="$build/station/tavelkorn-station"
device_bin="$build/sim/tavelkorn-simdevice"
names=(nord mitte sued)
seeds=(11 22 33)
prefix=demo

for program in "$station_bin" "$device_bin" "$build/app/tavelkorn-demo"; do
  [ -x "$program" ] || { echo "$program is missing: build first (make build)" >&2; exit 1; }
done
command -v mosquitto >/dev/null || [ -x /usr/sbin/mosquitto ] ||
  { echo "No mosquitto: sudo apt-get install mosquitto (or make deps)" >&2; exit 1; }
mosquitto_bin=$(command -v mosquitto || echo /usr/sbin/mosquitto)

work=$(mktemp -d "${TMPDIR:-/tmp}/tavelkorn-network.XXXXXX")
pids=()
stop() {
  # Stations first, so they say offline while the broker is still there; then the devices,
  # then the broker.
  local pid
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

accepts() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
port=""
for _ in $(seq 50); do
  candidate=$((20000 + RANDOM % 40000))
  if ! accepts "$candidate"; then port=$candidate; break; fi
done
[ -n "$port" ] || { echo "no free port on 127.0.0.1" >&2; exit 1; }

# Loopback only and for this run only: no password needed, nothing kept.
cat >"$work/mosquitto.conf" <<CONF
listener $port 127.0.0.1
allow_anonymous true
persistence false
CONF
"$mosquitto_bin" -c "$work/mosquitto.conf" >"$work/mosquitto.log" 2>&1 &
broker_pid=$!
for _ in $(seq 100); do
  accepts "$port" && break
  kill -0 "$broker_pid" 2>/dev/null || break
  sleep 0.1
done
if ! accepts "$port"; then
  echo "mosquitto did not start:" >&2
  cat "$work/mosquitto.log" >&2
  exit 1
fi
url="mqtt://127.0.0.1:$port/$prefix"
echo "Broker: $url"

# Empty fake sysfs and /dev roots: the stations see no port of this machine.
mkdir -p "$work/sys/class/tty" "$work/dev"
device_pids=()
station_pids=()
for i in "${!names[@]}"; do
  "$device_bin" --seed "${seeds[$i]}" >"$work/device-$i" 2>"$work/device-$i.log" &
  device_pids+=("$!")
  for _ in $(seq 100); do
    [ -s "$work/device-$i" ] && break
    sleep 0.05
  done
  path=$(head -n1 "$work/device-$i")
  [ -n "$path" ] || { echo "simulated device ${names[$i]} did not start" >&2; exit 1; }
  TAVELKORN_SYSFS_ROOT="$work/sys" TAVELKORN_DEV_ROOT="$work/dev" \
    "$station_bin" --port "$path" --mqtt "$url" --station "${names[$i]}" \
    2>"$work/station-$i.log" &
  station_pids+=("$!")
  echo "Station ${names[$i]}: simulated device $path, seed ${seeds[$i]}"
done
pids=("${station_pids[@]}" "${device_pids[@]}" "$broker_pid")

options=(--mqtt "$url" --show "$shown")
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  status=0
  bash "$here/demo.sh" "$build" --screenshot "$build/tavelkorn-network.png" \
    --screenshot-delay 6 "${options[@]}" || status=$?
  if [ "$status" -ne 0 ]; then
    for i in "${!names[@]}"; do cat "$work/station-$i.log" >&2; done
    exit "$status"
  fi
else
  echo "The window lists the stations after its own simulated port; pick one there."
  "$build/app/tavelkorn-demo" "${options[@]}" || true
fi
