#!/usr/bin/env bash
# Installs what is missing (Debian, run as root), then builds every preset CI keeps alive, with
# warnings as errors, and runs what each one holds:
#   debug    the unit and end-to-end tests
#   asan     the same tests under AddressSanitizer/UBSan
#   windows  the mingw-w64 build: its unit tests and the .exe under Wine (tests/windows/run.sh)
#   release  release and windows presets built twice and compared, packed, signed with a throwaway
#            certificate; the Linux executable's C library symbol versions; the Ansible example on
#            local hosts, ansible-doc and ansible-lint on it (tests/release/check.sh)
#   bench    every benchmark once at a small size, figures printed and not judged (bench/run.sh)
#   fuzz     every libFuzzer target for 10 s (fuzz/run.sh)
# A leg that fails does not stop the others; the script ends with each leg's time and fails when
# any leg failed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

packages=(
  cmake ninja-build g++ libgtest-dev libgmock-dev tmux python3
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 googletest wine wine64
  libbenchmark-dev clang libclang-rt-dev
  git openssl osslsigncode ansible-core ansible-lint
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

# Each leg is a function; errexit does not reach into a function called as a condition, so every
# step is chained with && and the leg's status is its last step's.
tests_leg() {  # tests_leg PRESET TIMEOUT
  cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j "$jobs" &&
    ctest --preset "$1" -j "$jobs" --timeout "$2"
}
debug_leg() { tests_leg debug 300; }
asan_leg() { tests_leg asan 600; }
windows_leg() { bash tests/windows/run.sh; }
release_leg() { bash tests/release/check.sh; }
bench_leg() { KVN_BENCH_QUICK=1 bash bench/run.sh; }
fuzz_leg() { bash fuzz/run.sh 10; }

# Sets cpu to the CPU seconds (user + system) used so far by this script's finished children: on a
# shared machine the wall-clock time says more about the neighbours than about the work. `times`
# must run in this shell, not in a command substitution's subshell, to see them.
cpu_figures="$(mktemp)"
leg_logs="$(mktemp -d)"
trap 'rm -rf "$cpu_figures" "$leg_logs"' EXIT
count_cpu() {
  times >"$cpu_figures"
  cpu="$(awk 'NR == 2 { for (i = 1; i <= 2; ++i) { split($i, t, /[ms]/); total += t[1] * 60 + t[2] }
                        printf "%d", total }' "$cpu_figures")"
}

passed=()
failed=()
times=()
for leg in debug asan windows release bench fuzz; do
  echo "== $leg"
  start=$SECONDS
  count_cpu
  cpu_start=$cpu
  # Each leg's output goes to the console as it comes and to a log, so that the end of the run can
  # repeat what failed: a CI page often shows only the last lines.
  if "${leg}_leg" 2>&1 | tee "$leg_logs/$leg.log"; then passed+=("$leg"); else failed+=("$leg"); fi
  count_cpu
  times+=("$(printf '%-8s %5d s wall %5d s cpu' "$leg" $((SECONDS - start)) $((cpu - cpu_start)))")
done

for leg in "${failed[@]}"; do
  echo "== what failed in $leg"
  grep -E 'FAIL|Failed|failed|\*\*\*|error:|Error|Timeout' "$leg_logs/$leg.log" | grep -v -E '^ *0 failed|, 0 failed' |
    tail -n 40
done
echo "== time per leg"
printf '  %s\n' "${times[@]}"
count_cpu
printf '  %-8s %5d s wall %5d s cpu\n' total "$SECONDS" "$cpu"
((${#failed[@]})) && echo "failed legs: ${failed[*]}"
echo "legs: ${#passed[@]} passed, ${#failed[@]} failed"
((${#failed[@]} == 0))
