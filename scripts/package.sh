#!/usr/bin/env bash
# Builds the Debian package build/vardomir_VERSION_ARCH.deb: configures build/
# (keeping the options it has), builds the programs and what the package
# installs, and packs them with CPack. The last line is the package's path.
#   bash scripts/package.sh
# packaging/check.sh checks the result.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build"
jobs=$(nproc 2>/dev/null || echo 2)
if [ -f "$build/CMakeCache.txt" ]; then
  cmake "$build" >/dev/null
else
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
targets=(vardomir-service vardomir-demo-setup igi2sim vardomir_package_docs)
if grep -q '^VARDOMIR_BUILD_GUI:BOOL=ON' "$build/CMakeCache.txt"; then
  targets+=(vardomir)
fi
cmake --build "$build" -j "$jobs" --target "${targets[@]}" >/dev/null
cd "$build"
# dpkg-shlibdeps (for the dependencies) comes with dpkg-dev.
command -v dpkg-shlibdeps >/dev/null || { echo "package.sh: dpkg-shlibdeps is missing (apt-get install dpkg-dev)" >&2; exit 1; }
rm -f vardomir_*.deb
cpack -G DEB --config CPackConfig.cmake >cpack.log 2>&1 || { cat cpack.log >&2; exit 1; }
debs=(vardomir_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "package.sh: cpack made no single package:" >&2; cat cpack.log >&2; exit 1; }
echo "$build/${debs[0]}"
