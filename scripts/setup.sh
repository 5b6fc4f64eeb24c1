#!/usr/bin/env bash
# Installs the Debian packages that building, testing or running Vardomir
# needs, when they are missing. Idempotent and quiet when all is there.
#   scripts/setup.sh build    compiler, CMake, Qt 6 (with its HTTP server and
#                             WebSockets), libcurl, Xlib, libsystemd
#   scripts/setup.sh run      build + the fonts the windows are laid out for
#   scripts/setup.sh demo     the same, for the demo and the screenshots
#   scripts/setup.sh test     run + GoogleTest, Xvfb and openbox (the window
#                             tests' display and window manager), chromium
#                             with its driver and Selenium for the web view's
#                             browser test, systemd-analyze (the check of
#                             the systemd unit), and dpkg-dev, lintian and
#                             desktop-file-utils (building and checking the
#                             Debian package)
#   scripts/setup.sh wine     Wine (with the i386 architecture added), Xvfb and
#                             openbox, to run a Windows igi2.exe, on a host
#                             without a display too; warns when the kernel
#                             runs no 32-bit programs
#   scripts/setup.sh winetest wine + 64-bit Wine and the MinGW cross compilers
#                             that build the Wine test's Windows stand-in
#   scripts/setup.sh screenshot   Xvfb, xdotool and ImageMagick for screenshots,
#                             chromium with its driver and Selenium for those
#                             of the web view
# With "--fontconfig DIR" first, it also writes DIR/fonts.conf: fontconfig
# with the system's rules that sees no fonts but those of the sets asked for
# (linked into DIR/fonts), so that tests measure text with the fonts the
# set-up installs and with no other font of the machine.
set -euo pipefail

conf_dir=""
if [ "${1:-}" = "--fontconfig" ]; then
  [ $# -ge 2 ] || { echo "setup.sh: --fontconfig needs a folder" >&2; exit 2; }
  conf_dir=$2
  shift 2
fi

build=(build-essential cmake pkg-config qt6-base-dev qt6-httpserver-dev qt6-websockets-dev libcurl4-openssl-dev
  libx11-dev libsystemd-dev)
# The windows ask for Liberation Sans (the widths of Arial); DejaVu Sans draws
# the characters that it lacks.
fonts=(fonts-liberation2 fonts-dejavu-core)
# igi2.exe is a 32-bit program: Wine runs it through wine32 (i386).
wine=(wine wine32:i386 xvfb xauth openbox)
declare -a want=() font_packages=()
for what in "${@:-build}"; do
  case "$what" in
    build) want+=("${build[@]}") ;;
    run | demo) want+=("${build[@]}" "${fonts[@]}"); font_packages+=("${fonts[@]}") ;;
    test)
      # The window tests' display and window manager; the web view's browser
      # test: Debian's chromium, headless, driven by its chromedriver through
      # Selenium; systemd-analyze for the unit's check; the package's
      # dependencies (dpkg-shlibdeps) and its checks; promtool (of prometheus)
      # for the check of /metrics.
      want+=("${build[@]}" "${fonts[@]}" googletest libgtest-dev libgmock-dev xvfb xauth openbox
        chromium chromium-driver python3-selenium systemd dpkg-dev lintian desktop-file-utils prometheus)
      font_packages+=("${fonts[@]}")
      ;;
    screenshot) want+=(xvfb xauth xdotool imagemagick chromium chromium-driver python3-selenium) ;;
    wine) want+=("${wine[@]}") ;;
    # The 64-bit stand-in and Wine let the test run where the kernel runs no
    # 32-bit programs.
    winetest) want+=("${wine[@]}" wine64 g++-mingw-w64-i686-win32 g++-mingw-w64-x86-64-win32) ;;
    *) echo "setup.sh: unknown set '$what'" >&2; exit 2 ;;
  esac
done

missing=()
for pkg in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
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
fi

# igi2.exe is a 32-bit program, so Wine needs a kernel that runs 32-bit x86
# programs. A kernel built with IA32 emulation may still refuse them (the
# ia32_emulation=0 boot option, or a virtual machine that has no 32-bit mode),
# so the configuration proves nothing: a small 32-bit program of Debian's
# i386 C library (which wine32:i386 brings) is run instead. A warning only: the
# set-up itself is complete, and 64-bit programs still run under Wine.
check_32bit() {
  local program="" candidate out
  for candidate in /lib/ld-linux.so.2 /lib/i386-linux-gnu/ld-linux.so.2; do
    if [ -x "$candidate" ]; then program=$candidate; break; fi
  done
  if [ -z "$program" ]; then
    echo "setup.sh: warning: no 32-bit program (the i386 /lib/ld-linux.so.2) to try: cannot tell whether this kernel runs 32-bit programs, which igi2.exe is" >&2
    return 0
  fi
  if out=$("$program" --version 2>&1 </dev/null); then
    return 0
  fi
  out=$(printf '%s\n' "$out" | head -n 1)
  echo "setup.sh: warning: this kernel does not run 32-bit programs ($program: ${out##*: })." >&2
  echo "  igi2.exe is one: Wine cannot run it here. It needs a kernel with IA32 emulation (CONFIG_IA32_EMULATION, not" >&2
  echo "  switched off by ia32_emulation=0 on its command line). 64-bit Windows programs, such as the Wine test's stand-in, still run." >&2
}
for what in "${@:-build}"; do
  case "$what" in
    wine) check_32bit; break ;;
  esac
done

[ -n "$conf_dir" ] || exit 0
[ ${#font_packages[@]} -gt 0 ] || { echo "setup.sh: no set with fonts for --fontconfig" >&2; exit 2; }
mkdir -p "$conf_dir"
conf_dir=$(cd "$conf_dir" && pwd)
rm -rf "$conf_dir/fonts"
mkdir -p "$conf_dir/fonts" "$conf_dir/cache"
count=0
while IFS= read -r file; do
  if [ -f "$file" ]; then
    ln -sf "$file" "$conf_dir/fonts/"
    count=$((count + 1))
  fi
done < <(dpkg-query -L "${font_packages[@]}" | grep -E '\.(ttf|otf|ttc|pfb)$' | sort -u)
[ "$count" -gt 0 ] || { echo "setup.sh: no font files in ${font_packages[*]}" >&2; exit 1; }
xml() { sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g' <<<"$1"; }
cat >"$conf_dir/fonts.conf" <<EOF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<!-- Written by scripts/setup.sh: the system's rules; only the fonts of
     ${font_packages[*]}. -->
<fontconfig>
  <cachedir>$(xml "$conf_dir/cache")</cachedir>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
  <reset-dirs />
  <dir>$(xml "$conf_dir/fonts")</dir>
</fontconfig>
EOF
