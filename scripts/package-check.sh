#!/usr/bin/env bash
# Checks the two Debian packages that `make package` left in BUILD, as the desktop, a software
# centre, man, systemd and lintian will read them: the files they ship validate, each holds
# every file it should and none of the other's (nor the demo), their versions agree with the
# project's, the station depends on no graphics library, its unit verifies, is hardened and
# lets the station do its work, and lintian finds no error. The station's package for the
# Raspberry Pi (armhf) holds the same files, depends on no graphics library either and is
# lintian-clean too.
#
#   scripts/package-check.sh BUILD
set -euo pipefail

build=${1:?usage: scripts/package-check.sh BUILD}
here=$(cd "$(dirname "$0")/.." && pwd)
app_id=io.github.tavelkorn.Tavelkorn
unit_name=tavelkorn-station.service
# The most exposure `systemd-analyze security` may find in the station's unit.
max_exposure=2.0
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
deb="$build/tavelkorn_${version}_${arch}.deb"
station_deb="$build/tavelkorn-station_${version}_${arch}.deb"
pi_station_deb="$build/tavelkorn-station_${version}_armhf.deb"
for package in "$deb" "$station_deb" "$pi_station_deb"; do
  if [ -z "$version" ] || [ ! -f "$package" ]; then
    echo "FAIL: no package $(basename "$package") for version '${version}' in $build" \
      "(make package builds it)" >&2
    exit 1
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tavelkorn-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"
dpkg-deb -x "$station_deb" "$work/station"
root="$work/root"
station_root="$work/station"
failed=0

# Runs a check; it passes when the command succeeds and prints nothing on stderr. What it
# printed stays in $work/out, and $passed says whether it passed.
check() {
  local what=$1
  shift
  if "$@" >"$work/out" 2>"$work/err" && [ ! -s "$work/err" ]; then
    echo "ok:   $what"
    passed=1
  else
    echo "FAIL: $what"
    cat "$work/out" "$work/err" | sed 's/^/      /'
    failed=1
    passed=0
  fi
}

fail() {
  echo "FAIL: $*"
  failed=1
}

# Whether the file of paths $1 holds each of the other arguments; says which it lacks.
holds_all() {
  local contents=$1 what=$2 missing=0
  shift 2
  for path in "$@"; do
    if ! grep -qxF "$path" "$contents"; then
      fail "$what lacks $path"
      missing=1
    fi
  done
  [ "$missing" -eq 0 ] && echo "ok:   $what holds all $# files"
  return 0
}

# man's warnings go to stderr; the page itself is of no interest here.
renders() {
  LC_ALL=C.UTF-8 MANROFFSEQ="" MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$1" >/dev/null
}

# The package names of a Depends field, one a line, without versions.
depended_on() {
  tr ',|' '\n\n' <<<"$1" | sed 's/(.*)//; s/^ *//; s/ *$//' | grep -v '^$'
}

# The window: tavelkorn.

check "desktop file validates" \
  desktop-file-validate "$root/usr/share/applications/tavelkorn.desktop"
check "AppStream metainfo validates" \
  appstreamcli validate --no-net "$root/usr/share/metainfo/$app_id.metainfo.xml"
check "man page renders without warnings" renders "$root/usr/share/man/man1/tavelkorn.1.gz"

dpkg-deb --contents "$deb" | awk '{print $NF}' >"$work/contents"
expected=(
  ./usr/bin/tavelkorn
  ./usr/share/applications/tavelkorn.desktop
  "./usr/share/metainfo/$app_id.metainfo.xml"
  ./usr/share/man/man1/tavelkorn.1.gz
  ./usr/share/doc/tavelkorn/copyright
  ./usr/share/doc/tavelkorn/changelog.gz
)
for size in 16 32 48 64 128 256; do
  icon="usr/share/icons/hicolor/${size}x${size}/apps/tavelkorn.png"
  expected+=("./$icon")
  if [ -f "$root/$icon" ] && ! file "$root/$icon" | grep -q "PNG image data, $size x $size,"; then
    fail "$icon is not $size x $size: $(file -b "$root/$icon")"
  fi
done
holds_all "$work/contents" "package" "${expected[@]}"
if grep -q tavelkorn-demo "$work/contents"; then
  fail "package holds the demo"
fi
if grep -E 'tavelkorn-station|^\./etc/|/systemd/' "$work/contents" >"$work/foreign"; then
  fail "package holds the station's files: $(tr '\n' ' ' <"$work/foreign")"
else
  echo "ok:   package holds none of the station's files"
fi

# One version everywhere: the package's, the metainfo's release, the man page's and the
# changelog's are the project's.
versions=0
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || versions=1
grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/$app_id.metainfo.xml" ||
  versions=1
zcat "$root/usr/share/man/man1/tavelkorn.1.gz" | grep -q "^\.TH .*\"Tavelkorn $version\"" ||
  versions=1
zcat "$root/usr/share/doc/tavelkorn/changelog.gz" | head -1 | grep -qF "tavelkorn ($version)" ||
  versions=1
if [ "$versions" -eq 0 ]; then
  echo "ok:   version $version in package, metainfo release, man page, changelog"
else
  fail "not everywhere version $version: package $(dpkg-deb -f "$deb" Version)," \
    "$(grep -o '<release version="[^"]*"' "$root/usr/share/metainfo/$app_id.metainfo.xml")," \
    "$(zcat "$root/usr/share/man/man1/tavelkorn.1.gz" | grep '^\.TH')," \
    "$(zcat "$root/usr/share/doc/tavelkorn/changelog.gz" | head -1)"
fi

# The dependencies come from the libraries each program links, found by dpkg-shlibdeps.
depends=$(dpkg-deb -f "$deb" Depends)
echo "      Depends of tavelkorn: $depends"
for library in libqt6widgets6 libqt6serialport6 libc6; do
  depended_on "$depends" | grep -qxF "$library" || fail "Depends lacks $library: $depends"
done

# The station: tavelkorn-station.

station="$station_root/usr/bin/tavelkorn-station"
unit="$station_root/usr/lib/systemd/system/$unit_name"
conf="$station_root/etc/tavelkorn/station.conf"

dpkg-deb --contents "$station_deb" | awk '{print $NF}' >"$work/station-contents"
holds_all "$work/station-contents" "station package" \
  ./usr/bin/tavelkorn-station \
  "./usr/lib/systemd/system/$unit_name" \
  ./etc/tavelkorn/station.conf \
  ./usr/share/man/man1/tavelkorn-station.1.gz \
  ./usr/share/doc/tavelkorn-station/copyright \
  ./usr/share/doc/tavelkorn-station/changelog.gz
if grep -E '/tavelkorn$|/applications/|/icons/|/metainfo/|/tavelkorn\.1\.gz$|/doc/tavelkorn/|tavelkorn-demo' \
  "$work/station-contents" >"$work/foreign"; then
  fail "station package holds the window's files: $(tr '\n' ' ' <"$work/foreign")"
else
  echo "ok:   station package holds none of the window's files"
fi

# Every file in /etc is the administrator's: dpkg keeps their changes on upgrade.
dpkg-deb --ctrl-tarfile "$station_deb" | tar -xO ./conffiles >"$work/conffiles" 2>/dev/null ||
  : >"$work/conffiles"
grep '^\./etc/.*[^/]$' "$work/station-contents" | sed 's/^\.//' | sort >"$work/etc-files"
if [ -s "$work/etc-files" ] && diff -u "$work/etc-files" <(sort "$work/conffiles") >"$work/diff"; then
  echo "ok:   conffiles: $(tr '\n' ' ' <"$work/conffiles")"
else
  fail "conffiles are not the files in /etc:"
  sed 's/^/      /' "$work/diff"
fi

check "station man page renders without warnings" \
  renders "$station_root/usr/share/man/man1/tavelkorn-station.1.gz"

versions=0
[ "$(dpkg-deb -f "$station_deb" Version)" = "$version" ] || versions=1
[ "$("$station" --version)" = "tavelkorn-station $version" ] || versions=1
zcat "$station_root/usr/share/man/man1/tavelkorn-station.1.gz" |
  grep -q "^\.TH .*\"Tavelkorn $version\"" || versions=1
zcat "$station_root/usr/share/doc/tavelkorn-station/changelog.gz" | head -1 |
  grep -qF "tavelkorn ($version)" || versions=1
if [ "$versions" -eq 0 ]; then
  echo "ok:   version $version in station package, program, man page, changelog"
else
  fail "not everywhere version $version: package $(dpkg-deb -f "$station_deb" Version)," \
    "program $("$station" --version)," \
    "$(zcat "$station_root/usr/share/man/man1/tavelkorn-station.1.gz" | grep '^\.TH')," \
    "$(zcat "$station_root/usr/share/doc/tavelkorn-station/changelog.gz" | head -1)"
fi

# A station package's Depends: Qt Core and Serial Port, libsystemd and libc, and no graphics
# library. $1 is the package, $2 how the messages name it.
check_station_depends() {
  local package=$1 name=$2 station_depends
  station_depends=$(dpkg-deb -f "$package" Depends)
  echo "      Depends of $name: $station_depends"
  depended_on "$station_depends" >"$work/station-depends"
  for library in libqt6core6 libqt6serialport6 libsystemd0 libc6; do
    grep -qxF "$library" "$work/station-depends" ||
      fail "$name's Depends lacks $library: $station_depends"
  done
  if grep -E '^(libqt6gui6|libqt6widgets6|libgl|libx11|libxcb|libegl|libopengl)' \
    "$work/station-depends" >"$work/gui"; then
    fail "$name depends on graphics libraries: $(tr '\n' ' ' <"$work/gui")"
  else
    echo "ok:   $name depends on no graphics library"
  fi
}
check_station_depends "$station_deb" tavelkorn-station

# The shipped configuration reads without a complaint. A sysfs with no ports and an empty /dev:
# --list-ports then opens and lists nothing.
mkdir -p "$work/no-sys/class/tty" "$work/no-dev"
check "shipped station.conf is read" \
  env TAVELKORN_SYSFS_ROOT="$work/no-sys" TAVELKORN_DEV_ROOT="$work/no-dev" \
  "$station" --config "$conf" --list-ports

# systemd-analyze verify wants the programs the unit starts and the man pages it names: a copy
# of the unit that starts the extracted program, with man looking in the extracted tree.
exec_start="ExecStart=/usr/bin/tavelkorn-station --config /etc/tavelkorn/station.conf"
if grep -qxF "$exec_start" "$unit"; then
  echo "ok:   the unit starts the packaged program with the packaged configuration"
else
  fail "the unit's ExecStart is not '$exec_start': $(grep '^ExecStart=' "$unit")"
fi
mkdir "$work/unit"
sed "s|^ExecStart=/usr/bin/tavelkorn-station |ExecStart=$station |" "$unit" >"$work/unit/$unit_name"
check "systemd-analyze verify finds nothing in the unit" \
  env MANPATH="$station_root/usr/share/man" systemd-analyze verify "$work/unit/$unit_name"

security=$(systemd-analyze security --offline=yes "$unit" 2>&1 |
  grep -a "Overall exposure level for $unit_name:" || true)
exposure=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9][0-9.]*\).*/\1/p' <<<"$security")
echo "      $security"
if [ -z "$exposure" ]; then
  fail "systemd-analyze security gave no exposure level"
elif awk -v e="$exposure" -v max="$max_exposure" 'BEGIN { exit !(e <= max) }'; then
  echo "ok:   exposure $exposure is at most $max_exposure"
else
  fail "exposure $exposure is above $max_exposure (systemd-analyze security --offline=yes $unit_name)"
fi

check "the unit's sandbox lets the station read, record, notify and stop" \
  python3 "$here/packaging/station-sandbox-check.py" "$station" "$unit" "$conf"
[ "$passed" -eq 0 ] || sed 's/^/      /' "$work/out"

# The station for the Raspberry Pi: built for armhf, the same files as the station here (the
# program built for that machine), its version and its own Depends.

pi_arch=$(dpkg-deb -f "$pi_station_deb" Architecture)
if [ "$pi_arch" = armhf ]; then
  echo "ok:   $(basename "$pi_station_deb") is built for armhf"
else
  fail "$(basename "$pi_station_deb") is built for '$pi_arch', not armhf"
fi
pi_program=$(dpkg-deb --fsys-tarfile "$pi_station_deb" | tar -xO ./usr/bin/tavelkorn-station |
  file -b -)
if grep -q '^ELF 32-bit LSB .* ARM, EABI5' <<<"$pi_program"; then
  echo "ok:   its program is a 32-bit ARM program"
else
  fail "the armhf station's program is not a 32-bit ARM program: $pi_program"
fi
dpkg-deb --contents "$pi_station_deb" | awk '{print $NF}' >"$work/pi-station-contents"
if diff -u "$work/station-contents" "$work/pi-station-contents" >"$work/diff"; then
  echo "ok:   it holds the same files as the station's package for $arch"
else
  fail "the armhf station's files differ from the $arch station's:"
  sed 's/^/      /' "$work/diff"
fi
if [ "$(dpkg-deb -f "$pi_station_deb" Version)" = "$version" ]; then
  echo "ok:   version $version in the armhf station's package"
else
  fail "the armhf station's package has version $(dpkg-deb -f "$pi_station_deb" Version)"
fi
check_station_depends "$pi_station_deb" "tavelkorn-station (armhf)"

# Every package.

for package in "$deb" "$station_deb" "$pi_station_deb"; do
  name="$(dpkg-deb -f "$package" Package) ($(dpkg-deb -f "$package" Architecture))"
  status=0
  lintian --fail-on error --display-info "$package" >"$work/lintian" 2>&1 || status=$?
  # As root (CI) lintian adds a line that is no finding.
  grep -v '^running with root privileges' "$work/lintian" | sed 's/^/      /' || true
  if [ "$status" -eq 0 ]; then
    echo "ok:   lintian reports no error in $name"
  else
    fail "lintian reports errors in $name (status $status)"
  fi
  # The hardening Debian expects of a program (fortified libc calls, relocations read-only
  # early) is only an info tag to lintian; a build that loses it must still fail here.
  if grep -q 'hardening-' "$work/lintian"; then
    fail "$name's program is built without Debian's hardening (see the hardening- tags above)"
  else
    echo "ok:   $name's program is built with Debian's hardening"
  fi
done

if [ "$failed" -ne 0 ]; then
  echo "package check failed: $deb $station_deb $pi_station_deb" >&2
  exit 1
fi
echo "package check passed: $deb $station_deb $pi_station_deb"
