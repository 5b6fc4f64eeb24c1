#!/usr/bin/env bash
# Builds Vardomir and runs it. In a folder that holds igi2.exe (the argument,
# or else the current folder) it runs there; with no game around it prepares
# demo/PC with the simulated game server as its igi2.exe and runs there.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
folder=${1:-$PWD}

bash "$top/scripts/setup.sh" build demo
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" -j "$jobs" --target vardomir igi2sim vardomir-demo-setup

if [ -e "$folder/igi2.exe" ]; then
  folder=$(cd "$folder" && pwd)
  # A Windows program needs Wine.
  if [ "$(head -c 2 "$folder/igi2.exe")" = "MZ" ] && ! command -v wine >/dev/null; then
    bash "$top/scripts/setup.sh" wine
  fi
else
  folder="$top/demo/PC"
  "$top/build/sim/vardomir-demo-setup" "$folder"
  echo 'Click "Run the Server" to launch the simulated server.'
fi
cd "$folder"
exec "$top/build/views/vardomir"
