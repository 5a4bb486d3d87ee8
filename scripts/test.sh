#!/usr/bin/env bash
# Installs what is missing (Debian, run as root), builds, and runs every test: the unit and
# end-to-end tests in a debug build and again under AddressSanitizer/UBSan, then the Windows leg
# (the mingw-w64 build run under Wine).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

packages=(
  cmake ninja-build g++ libgtest-dev libgmock-dev tmux python3
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 googletest wine wine64
)
missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "missing packages: ${missing[*]} (run this script as root to install them)" >&2
    exit 1
  fi
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

jobs="$(nproc)"
status=0

echo "== Windows leg (mingw-w64 build under Wine)"
bash tests/windows/run.sh || status=1

for preset in debug asan; do
  echo "== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

echo "== debug tests"
ctest --preset debug -j "$jobs" --timeout 300 || status=1
echo "== AddressSanitizer/UBSan tests"
ctest --preset asan -j "$jobs" --timeout 600 || status=1

exit "$status"
