#!/usr/bin/env bash
# Checks the Debian package that `make package` left in BUILD, as the desktop, a software
# centre, man and lintian will read it: the files it ships validate, it holds every file it
# should and not the demo, its versions agree with the project's, and lintian finds no error.
#
#   scripts/package-check.sh BUILD
set -euo pipefail

build=${1:?usage: scripts/package-check.sh BUILD}
app_id=io.github.tavelkorn.Tavelkorn
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb="$build/tavelkorn_${version}_$(dpkg --print-architecture).deb"
if [ -z "$version" ] || [ ! -f "$deb" ]; then
  echo "FAIL: no package for version '${version}' in $build (make package builds it)" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tavelkorn-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"
root="$work/root"
failed=0

# Runs a check; it passes when the command succeeds and prints nothing on stderr.
check() {
  local what=$1
  shift
  if "$@" >"$work/out" 2>"$work/err" && [ ! -s "$work/err" ]; then
    echo "ok:   $what"
  else
    echo "FAIL: $what"
    cat "$work/out" "$work/err" | sed 's/^/      /'
    failed=1
  fi
}

fail() {
  echo "FAIL: $*"
  failed=1
}

check "desktop file validates" \
  desktop-file-validate "$root/usr/share/applications/tavelkorn.desktop"
check "AppStream metainfo validates" \
  appstreamcli validate --no-net "$root/usr/share/metainfo/$app_id.metainfo.xml"
# man's warnings go to stderr; the page itself is of no interest here.
check "man page renders without warnings" \
  sh -c 'LC_ALL=C.UTF-8 MANROFFSEQ="" MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$1" \
         >/dev/null' man "$root/usr/share/man/man1/tavelkorn.1.gz"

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
missing=0
for path in "${expected[@]}"; do
  if ! grep -qxF "$path" "$work/contents"; then
    fail "package lacks $path"
    missing=1
  fi
done
[ "$missing" -eq 0 ] && echo "ok:   package holds all ${#expected[@]} files"
if grep -q tavelkorn-demo "$work/contents"; then
  fail "package holds the demo"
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

# The dependencies come from the libraries the program links, found by dpkg-shlibdeps.
depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt6widgets6 libqt6serialport6 libc6; do
  case "$depends" in
    *"$library "*) ;;
    *) fail "Depends lacks $library: $depends" ;;
  esac
done

status=0
lintian --fail-on error --display-info "$deb" >"$work/lintian" 2>&1 || status=$?
# As root (CI) lintian adds a line that is no finding.
grep -v '^running with root privileges' "$work/lintian" | sed 's/^/      /' || true
if [ "$status" -eq 0 ]; then
  echo "ok:   lintian reports no error"
else
  fail "lintian reports errors (status $status)"
fi
# The hardening Debian expects of a program (fortified libc calls, relocations read-only early)
# is only an info tag to lintian; a build that loses it must still fail here.
if grep -q 'hardening-' "$work/lintian"; then
  fail "the program is built without Debian's hardening (see the hardening- tags above)"
else
  echo "ok:   the program is built with Debian's hardening"
fi

if [ "$failed" -ne 0 ]; then
  echo "package check failed: $deb" >&2
  exit 1
fi
echo "package check passed: $deb"
