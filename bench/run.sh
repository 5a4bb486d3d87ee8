#!/usr/bin/env bash
# Builds the bench preset and runs every benchmark it built (the list CMake writes beside them),
# then the shell benchmarks on the same build's executable. Figures are printed, not judged (but for
# copy_bench.sh's CPU ratio in a full run, see there); the run fails when a benchmark does not
# build, crashes, exits non-zero or reports an error.
#
#   bench/run.sh                    full sizes (takes minutes: a 100,000-entry folder, 2.2 GiB copied)
#   KVN_BENCH_QUICK=1 bench/run.sh  every workload small and run once: shows in seconds that each
#                                   benchmark still works (what CI runs); its figures mean little
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/bench"
quick="${KVN_BENCH_QUICK:-}"
[[ "$quick" == 0 ]] && quick=""

# Presets are read from the current folder, so build from the source folder.
(cd "$root" && cmake --preset bench >/dev/null && cmake --build --preset bench)

failed=()
work="$(mktemp -d "${TMPDIR:-/tmp}/kvn-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# Google Benchmark keeps exit status 0 when a benchmark calls SkipWithError; its JSON says so.
reported_error() {
  python3 - "$1" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
errors = [f'{run["name"]}: {run.get("error_message", "")}' for run in runs if run.get("error_occurred")]
print("\n".join(errors))
sys.exit(1 if errors or not runs else 0)
PY
}

mapfile -t benchmarks <"$build/bench/benchmarks.txt"
for benchmark in "${benchmarks[@]}"; do
  name="$(basename "$benchmark")"
  echo "== $name"
  options=(--benchmark_out="$work/$name.json" --benchmark_out_format=json)
  [[ -n "$quick" ]] && options+=(--benchmark_min_time=0)  # one iteration where none is fixed
  if ! "$benchmark" "${options[@]}" || ! reported_error "$work/$name.json"; then
    failed+=("$name")
  fi
done

tool="$build/source/install/deployment.tool/kvn_my.deployment.x64"
echo "== copy_bench.sh"
KVN_TOOL="$tool" bash "$root/bench/copy_bench.sh" || failed+=(copy_bench.sh)
echo "== interface_measure.sh"
bash "$root/bench/interface_measure.sh" "$tool" || failed+=(interface_measure.sh)
echo "== fleet_bench.sh"
# The release archive packed from this build (its executable is the bench build's).
if (cd "$root" && cmake --build --preset bench --target package >"$work/package.log" 2>&1); then
  KVN_ARCHIVE="$(ls "$build"/kvn_my.deployment.x64-*-Linux.tar.gz)" bash "$root/bench/fleet_bench.sh" ||
    failed+=(fleet_bench.sh)
else
  cat "$work/package.log" >&2
  failed+=(fleet_bench.sh)
fi

if ((${#failed[@]})); then
  echo "benchmarks that failed: ${failed[*]}" >&2
  exit 1
fi
echo "benchmarks: ${#benchmarks[@]} built and run, and the three shell benchmarks"
