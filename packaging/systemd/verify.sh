#!/usr/bin/env bash
# Checks the systemd unit as systemd reads it: systemd-analyze verify on an
# instance (vardomir@demo.service) whose ExecStart is PROGRAM, the service as
# built, must pass without a word (it only warns about an unknown key or a
# bad value), and the exposure that systemd-analyze security gives it must
# stay at 3.0 or below. UNIT is the unit file to check (default: the one
# beside this script; packaging/check.sh gives the one a package installs).
#   packaging/systemd/verify.sh PROGRAM [UNIT]
# Exits 77 (skipped) when systemd-analyze is not installed.
set -euo pipefail
[ $# -eq 1 ] || [ $# -eq 2 ] || { echo "usage: verify.sh PROGRAM [UNIT]" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
program=$1
source_unit=${2:-$here/vardomir@.service}
if ! command -v systemd-analyze >/dev/null; then
  echo "systemd-analyze is not installed (apt-get install systemd): the unit is not checked"
  exit 77
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
unit="$dir/vardomir@demo.service"
sed "s|^ExecStart=/usr/bin/vardomir-service |ExecStart=$program |" "$source_unit" >"$unit"
grep -q "^ExecStart=$program " "$unit" || { echo "verify.sh: no ExecStart=/usr/bin/vardomir-service line in the unit" >&2; exit 1; }

cd "$dir"
status=0
said=$(systemd-analyze verify --man=no ./vardomir@demo.service 2>&1) || status=$?
if [ "$status" -ne 0 ] || [ -n "$said" ]; then
  echo "systemd-analyze verify refuses the unit:" >&2
  printf '%s\n' "$said" >&2
  exit 1
fi
echo "systemd-analyze verify: the unit passes"
status=0
said=$(systemd-analyze security --offline=yes --threshold=30 --no-pager ./vardomir@demo.service 2>&1) || status=$?
printf '%s\n' "$said" | tail -n 1
if [ "$status" -ne 0 ]; then
  echo "the unit's exposure is above 3.0:" >&2
  printf '%s\n' "$said" | grep '✗' >&2 || true
  exit 1
fi
