#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run, test and benchmark; with
# --armhf also the cross compiler, qemu and the armhf libraries the station's Raspberry Pi build
# needs. Idempotent: does nothing when all of them are already there.
set -euo pipefail

armhf=false
[ "${1:-}" = --armhf ] && armhf=true

packages=(
  build-essential cmake make pkg-config git zlib1g-dev
  systemd libsystemd-dev
  clang libclang-rt-14-dev
  qt6-base-dev qt6-serialport-dev libgl-dev
  libmosquitto-dev mosquitto openssl prometheus
  victoria-metrics influxdb
  dbus-daemon
  libgtest-dev libgmock-dev libbenchmark-dev libxcb1-dev
  fonts-liberation2
  xvfb xauth
  g++-mingw-w64-i686
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest python3
  # Qt for Windows built from source, the installer, and the window read under wine: a German
  # locale, its picture, the text in it.
  ninja-build perl nsis locales imagemagick x11-utils tesseract-ocr tesseract-ocr-eng
  valgrind
  desktop-file-utils appstream lintian groff man-db dpkg-dev file strace procps
)

# Installed without their recommendations: wine64's would pull in wine32 and a hundred i386
# packages, and 32-bit programs cannot run on these machines anyway.
bare_packages=(
  wine64
)

missing() {
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}

# Multiarch: the armhf Qt, GoogleTest and libsystemd install beside the amd64 ones. Without
# recommendations, or the GTK platform theme and a desktop's worth of armhf libraries come along.
armhf_packages=(
  g++-arm-linux-gnueabihf qemu-user
  qt6-base-dev:armhf qt6-serialport-dev:armhf libsystemd-dev:armhf
  libmosquitto-dev:armhf zlib1g-dev:armhf
  libgtest-dev:armhf libgmock-dev:armhf
)
if $armhf; then
  bare_packages+=("${armhf_packages[@]}")
fi

mapfile -t missing_packages < <(missing "${packages[@]}")
mapfile -t missing_bare < <(missing "${bare_packages[@]}")
[ ${#missing_packages[@]} -eq 0 ] && [ ${#missing_bare[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# The servers among them are for the tests, which start their own on 127.0.0.1: installed, they
# must not come up as system services listening on every address, neither now (a policy that
# refuses every start while apt runs, unless the machine has one of its own) nor at the next
# boot (those installed now are disabled).
servers=(mosquitto prometheus victoria-metrics influxdb)
policy=/usr/sbin/policy-rc.d
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
  $sudo chmod 755 "$policy"
  trap '$sudo rm -f "$policy"' EXIT
fi
mapfile -t new_servers < <(missing "${servers[@]}")
echo "Installing: ${missing_packages[*]} ${missing_bare[*]}"
if $armhf && ! dpkg --print-foreign-architectures | grep -qx armhf; then
  $sudo dpkg --add-architecture armhf
fi
$sudo apt-get update -qq
install=($sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq)
[ ${#missing_packages[@]} -eq 0 ] || "${install[@]}" "${missing_packages[@]}"
[ ${#missing_bare[@]} -eq 0 ] || "${install[@]}" --no-install-recommends "${missing_bare[@]}"
if [ -d /run/systemd/system ]; then
  for server in "${new_servers[@]}"; do
    $sudo systemctl disable --now "$server" >/dev/null 2>&1 || true
  done
fi
