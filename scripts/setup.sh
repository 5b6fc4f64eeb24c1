#!/usr/bin/env bash
# Installs the Debian packages that building, testing or running Vardomir
# needs, when they are missing. Idempotent and quiet when all is there.
#   scripts/setup.sh build    compiler, CMake, Qt 6, libcurl, Xlib
#   scripts/setup.sh test     build + GoogleTest
#   scripts/setup.sh demo     build + what the demo and screenshots use
#   scripts/setup.sh wine     Wine, to run a Windows igi2.exe
#   scripts/setup.sh screenshot   Xvfb, xdotool and ImageMagick for screenshots
set -euo pipefail

build=(build-essential cmake pkg-config qt6-base-dev libcurl4-openssl-dev libx11-dev)
declare -a want=()
for what in "${@:-build}"; do
  case "$what" in
    build) want+=("${build[@]}") ;;
    test) want+=("${build[@]}" googletest libgtest-dev libgmock-dev xvfb xauth) ;;
    demo) want+=("${build[@]}" fonts-dejavu-core) ;;
    screenshot) want+=(xvfb xauth xdotool imagemagick) ;;
    wine) want+=(wine wine32:i386) ;;
    *) echo "setup.sh: unknown set '$what'" >&2; exit 2 ;;
  esac
done

missing=()
for pkg in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "setup.sh: run as root to install: ${missing[*]}" >&2; exit 1; }
  sudo=sudo
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if printf '%s\n' "${missing[@]}" | grep -q ':i386$'; then
  $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
