#!/usr/bin/env bash
# Installs what is missing, builds everything, runs every test, then builds
# the Debian package and checks it (lintian, desktop-file-validate,
# systemd-analyze verify: packaging/check.sh).
# The tests run in an environment of their own (tests/CMakeLists.txt): among
# others, fontconfig sees only the fonts that scripts/setup.sh installs, so the
# window layout is measured with the same fonts on every machine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
fonts="$top/build/test-fonts"
bash "$top/scripts/setup.sh" --fontconfig "$fonts" test winetest
jobs=$(nproc 2>/dev/null || echo 2)
# The build lists the tests by running them, on Qt's offscreen platform too.
export QT_QPA_PLATFORM=offscreen
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVARDOMIR_TEST_FONTCONFIG="$fonts/fonts.conf" >/dev/null
cmake --build "$top/build" -j "$jobs"
cd "$top/build"
ctest -j "$jobs" --output-on-failure --timeout 300
deb=$(bash "$top/scripts/package.sh" | tail -n 1)
bash "$top/packaging/check.sh" "$deb" "$top/build"
