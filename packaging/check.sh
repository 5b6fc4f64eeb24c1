#!/usr/bin/env bash
# Checks a built package (scripts/package.sh makes it):
#   - lintian finds no error in it (its warnings and notes are shown);
#   - the files it should install are there, and its fields name the
#     libraries' packages and recommend wine, xvfb and iptables;
#   - desktop-file-validate accepts the desktop entry;
#   - the unit's ExecStart= names the program that the package installs, and
#     systemd-analyze verify (with the exposure bound) passes on the unit as
#     installed (packaging/systemd/verify.sh);
#   - man finds nothing wrong in the man pages;
#   - unpacked (dpkg-deb -x), vardomir-service --version runs and gives the
#     package's version, and vardomir-demo-setup makes a demo folder with the
#     simulator and the weapons template that the package installs;
#   - with BUILD (the build folder), the tool's item locator, run by
#     igi2sim-sign, still finds the item signature in the installed (stripped)
#     simulator.
#   packaging/check.sh DEB [BUILD]
# Any failure ends it with 1, after a line saying what failed.
set -euo pipefail
[ $# -eq 1 ] || [ $# -eq 2 ] || { echo "usage: check.sh DEB [BUILD]" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
deb=$1
build=${2:-}
[ -f "$deb" ] || { echo "check.sh: no package $deb" >&2; exit 2; }
for tool in lintian desktop-file-validate systemd-analyze dpkg-deb man; do
  command -v "$tool" >/dev/null || { echo "check.sh: $tool is missing (bash scripts/setup.sh test installs it)" >&2; exit 1; }
done

failures=0
fail() {
  echo "check.sh: FAILED: $*" >&2
  failures=$((failures + 1))
}

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
root="$dir/root"
dpkg-deb -x "$deb" "$root"
version=$(dpkg-deb -f "$deb" Version)
echo "package $(basename "$deb"): version $version, $(stat -c %s "$deb") bytes"

# lintian: errors fail; warnings and notes are only shown.
echo "== lintian"
status=0
said=$(lintian --fail-on error --display-info "$deb" 2>&1) || status=$?
printf '%s\n' "$said" | grep -v '^running with root privileges' || true
[ "$status" -eq 0 ] || fail "lintian reports errors"

echo "== files"
expected=(
  usr/bin/vardomir
  usr/bin/vardomir-service
  usr/bin/vardomir-demo-setup
  usr/libexec/vardomir/igi2sim
  usr/share/vardomir/conf.cfg
  usr/lib/systemd/system/vardomir@.service
  usr/lib/sysusers.d/vardomir.conf
  usr/share/applications/vardomir.desktop
  usr/share/icons/hicolor/scalable/apps/vardomir.svg
  usr/share/man/man1/vardomir.1.gz
  usr/share/man/man1/vardomir-service.1.gz
  usr/share/man/man1/vardomir-demo-setup.1.gz
  usr/share/doc/vardomir/README.md.gz
  usr/share/doc/vardomir/copyright
  usr/share/doc/vardomir/changelog.gz
  usr/share/doc/vardomir/examples/alpha.conf
)
for size in 16 22 24 32 48 64 128 256; do
  expected+=("usr/share/icons/hicolor/${size}x${size}/apps/vardomir.png")
done
for file in "${expected[@]}"; do
  [ -f "$root/$file" ] || fail "the package has no /$file"
done
for program in usr/bin/vardomir usr/bin/vardomir-service usr/bin/vardomir-demo-setup usr/libexec/vardomir/igi2sim; do
  [ -x "$root/$program" ] || fail "/$program is not executable"
done
depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt6core6 libqt6network6 libqt6widgets6 libcurl4 libsystemd0; do
  [[ ",$depends," =~ [,\ ]$library[\ ,] ]] || fail "Depends: has no $library ($depends)"
done
[ "$(dpkg-deb -f "$deb" Recommends)" = "wine, xvfb, iptables" ] ||
  fail "Recommends: is '$(dpkg-deb -f "$deb" Recommends)', not 'wine, xvfb, iptables'"
echo "${#expected[@]} files checked; Depends: $depends"

echo "== desktop entry"
desktop-file-validate "$root/usr/share/applications/vardomir.desktop" ||
  fail "desktop-file-validate refuses the desktop entry"
exec_line=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/vardomir.desktop")
[ -x "$root/usr/bin/${exec_line%% *}" ] || fail "the desktop entry runs '$exec_line', which the package has not in /usr/bin"

echo "== systemd unit"
unit="$root/usr/lib/systemd/system/vardomir@.service"
exec_start=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$unit")
[ "$exec_start" = /usr/bin/vardomir-service ] && [ -x "$root$exec_start" ] ||
  fail "the unit's ExecStart= names '$exec_start', not the /usr/bin/vardomir-service of the package"
"$here/systemd/verify.sh" "$root/usr/bin/vardomir-service" "$unit" || fail "the installed unit does not pass"

echo "== man pages"
for page in "$root"/usr/share/man/man1/*.1.gz; do
  said=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null) || true
  [ -z "$said" ] || fail "man warns about $(basename "$page"): $said"
done
for option in --dir --web --manual --server --port --rcon-password-file --help --version settings; do
  # roff writes a minus sign as \-.
  zcat "$root/usr/share/man/man1/vardomir-service.1.gz" | grep -qF -- "$(sed 's/-/\\-/g' <<<"$option")" ||
    fail "vardomir-service.1 does not describe $option"
done

echo "== the programs, unpacked"
said=$("$root/usr/bin/vardomir-service" --version 2>&1) || fail "vardomir-service --version fails: $said"
[ "$said" = "vardomir-service $version" ] || fail "vardomir-service --version says '$said', the package is $version"
echo "$said"
demo="$dir/demo"
said=$("$root/usr/bin/vardomir-demo-setup" "$demo" 2>&1) || fail "vardomir-demo-setup fails: $said"
[ "$(readlink "$demo/igi2.exe")" = "$root/usr/libexec/vardomir/igi2sim" ] ||
  fail "the demo's igi2.exe leads to '$(readlink "$demo/igi2.exe")', not the simulator of the package"
cmp -s "$demo/conf.cfg" "$root/usr/share/vardomir/conf.cfg" ||
  fail "the demo's conf.cfg is not the template of the package"
if [ -n "$build" ]; then
  # Signed, the simulator holds no empty slot any more; igi2sim-sign then
  # only runs the locator over it.
  simulator="$root/usr/libexec/vardomir/igi2sim"
  if grep -q "item signature slot" "$simulator"; then
    fail "the package's simulator is not signed"
  elif ! "$build/sim/igi2sim-sign" "$simulator"; then
    fail "the item locator does not find the signature in the package's simulator"
  else
    echo "the item locator finds the signature in the installed simulator"
  fi
fi

if [ "$failures" -ne 0 ]; then
  echo "check.sh: $failures check(s) failed for $deb" >&2
  exit 1
fi
echo "check.sh: $deb passes"
