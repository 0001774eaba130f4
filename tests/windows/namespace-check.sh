# shellcheck shell=bash
# Sourced by every script here that mounts or starts wine. Each check ends the script unless it
# holds: /dev/ttyS0 of the machines this runs on is the console, and a mount over /dev outside a
# private mount namespace breaks the machine for everyone on it.

namespace_fail() {
  echo "${0##*/}: $*" >&2
  exit 1
}

# In a mount namespace other than started_in (the one the outer script began in, as
# readlink /proc/self/ns/mnt read it there), and none of its mounts propagating back.
require_private_namespace() {
  local started_in=${1:?require_private_namespace needs the namespace started in}
  [ "$(readlink /proc/self/ns/mnt)" != "$started_in" ] ||
    namespace_fail "still in the mount namespace it was started in; refusing to mount or start wine"
  ! grep -q ' shared:' /proc/self/mountinfo ||
    namespace_fail "a mount still propagates to the namespace it was started in; refusing"
}

# /dev is the namespace's own tmpfs (named tavelkorn-dev) and holds no serial port (char major 4,
# ttyS* and the virtual consoles) and no console (5:1).
require_private_dev() {
  awk '$5 == "/dev" { dev = $0 } END { exit !(dev ~ / - tmpfs tavelkorn-dev /) }' \
    /proc/self/mountinfo || namespace_fail "/dev is not the namespace's own; not starting wine"
  local nodes number path
  nodes=$(find /dev -type c -exec stat -c '%Hr:%Lr %n' {} +)
  grep -qx '1:3 /dev/null' <<<"$nodes" || namespace_fail "could not list the device nodes under /dev"
  while read -r number path; do
    case $number in
      4:* | 5:1) namespace_fail "$path is a serial or console device ($number); not starting wine" ;;
    esac
  done <<<"$nodes"
}

# Both, for a script that run-in-namespace.sh runs: it hands on where it started.
require_wine_namespace() {
  [ -n "${TAVELKORN_STARTED_IN_NS:-}" ] || namespace_fail "run this through run-in-namespace.sh"
  require_private_namespace "$TAVELKORN_STARTED_IN_NS"
  require_private_dev
}
