#!/usr/bin/env bash
# Times an unattended deployment into a fresh target against `cp -r` of the same tree, on two
# payloads: many small files (about 3,000 files of 1-16 KiB in 100 folders) and a few large ones
# (4 files of 256 MiB). Runs alternate between the two, each pair in the other order than the last.
# For each payload it prints the medians of the wall-clock time and of the CPU time (user + system),
# their ratios (tool / cp), and the median of the ratios taken run by run (each tool run against the
# cp run beside it), which holds when the machine's speed drifts during the benchmark. The aim is a
# ratio of 1.0 or less on both payloads. On a busy machine the wall-clock figures scatter; the CPU
# figures are the steadier ones, and the script exits 1 when the run-by-run CPU ratio is above 1.0.
#
#   bench/copy_bench.sh [runs]          (default 15 runs each; builds the release preset first)
#   KVN_TOOL=/path/to/kvn_my.deployment.x64 bench/copy_bench.sh    (use an existing build)
#   KVN_BENCH_DIR=/somewhere bench/copy_bench.sh                   (where the payloads go; ~2.2 GiB)
#   KVN_BENCH_VERBOSE=1 bench/copy_bench.sh                         (every run's wall time as well)
#   KVN_BENCH_QUICK=1 bench/copy_bench.sh    (one run of 200 small files and one 8 MiB file: shows
#                                             the benchmark still works; its ratios are not judged)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
quick="${KVN_BENCH_QUICK:-}"
[[ "$quick" == 0 ]] && quick=""
if [[ -n "$quick" ]]; then
  runs="${1:-1}" folders=2 files_per_folder=10 large_files=1 large_size=8M
else
  runs="${1:-15}" folders=10 files_per_folder=30 large_files=4 large_size=256M
fi

tool="${KVN_TOOL:-}"
if [[ -z "$tool" ]]; then
  # Presets are read from the current folder, so build from the source folder.
  (cd "$root" && cmake --preset release >/dev/null && cmake --build --preset release --target kvn_deployment >/dev/null)
  tool="$root/build/release/source/install/deployment.tool/kvn_my.deployment.x64"
fi
[[ -x "$tool" ]] || { echo "no tool at $tool" >&2; exit 1; }

work="$(mktemp -d "${KVN_BENCH_DIR:-${TMPDIR:-/tmp}}/kvn-copy-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# Makes a payload folder beside its own copy of the tool: $1 names the case.
stage() {
  mkdir -p "$work/$1/files/x64/unicode"
  cp "$tool" "$work/$1/kvn_my.deployment.x64"
  echo "$work/$1/files/x64/unicode"
}

small="$(stage small)"
python3 - "$small" "$folders" "$files_per_folder" <<'PY'
import os, random, sys
root, folders, files_per_folder = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(17)
open(os.path.join(root, "kvn_my.dll"), "wb").write(os.urandom(8192))
for top in range(folders):
    for sub in range(10):
        folder = os.path.join(root, f"dir{top:02d}", f"sub{sub:02d}")
        os.makedirs(folder)
        for n in range(files_per_folder):
            with open(os.path.join(folder, f"file{n:03d}.dat"), "wb") as out:
                out.write(os.urandom(rng.randint(1024, 16384)))
PY

large="$(stage large)"
head -c 8192 /dev/urandom > "$large/kvn_my.dll"
for ((n = 1; n <= large_files; n++)); do
  head -c "$large_size" /dev/urandom > "$large/big$n.bin"
done

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Times one copy into a fresh target; $1 is "tool" or "cp", $2 the case.
# Prints "wall cpu" in milliseconds.
time_one() {
  local how="$1" case="$2" target="$work/target" figures
  rm -rf "$target"
  mkdir "$target"
  sync
  local TIMEFORMAT='%3R %3U %3S'
  if [[ "$how" == tool ]]; then
    figures=$( { time "$work/$case/kvn_my.deployment.x64" -edition unicode -target "$target" </dev/null >/dev/null; } 2>&1 )
  else
    figures=$( { time cp -r "$work/$case/files/x64/unicode/." "$target/"; } 2>&1 )
  fi
  awk '{ printf "%.1f %.1f\n", $1 * 1000, ($2 + $3) * 1000 }' <<<"$figures"
}

# The median of the ratios taken run by run, from tool_runs and cp_runs: field 1 is wall, 2 is CPU.
paired() {
  paste -d' ' <(printf '%s\n' "${tool_runs[@]}" | cut -d' ' -f"$1") <(printf '%s\n' "${cp_runs[@]}" | cut -d' ' -f"$1") |
    awk '{ printf "%.4f\n", ($2 > 0) ? $1 / $2 : 0 }' | median | awk '{ printf "%.3f", $1 }'
}

echo "copy benchmark: $runs runs each, tool $tool"
status=0
for case in small large; do
  payload="$work/$case/files/x64/unicode"
  files=$(find "$payload" -type f | wc -l)
  bytes=$(du -sb "$payload" | cut -f1)
  # One untimed round each first, so both start with the payload in the page cache.
  time_one tool "$case" >/dev/null
  time_one cp "$case" >/dev/null
  tool_runs=() cp_runs=()
  # Each pair is run in the other order than the one before, so neither side always inherits the
  # page cache and free memory the other left.
  for ((i = 0; i < runs; i++)); do
    if ((i % 2 == 0)); then
      tool_runs+=("$(time_one tool "$case")")
      cp_runs+=("$(time_one cp "$case")")
    else
      cp_runs+=("$(time_one cp "$case")")
      tool_runs+=("$(time_one tool "$case")")
    fi
  done
  if [[ -n "${KVN_BENCH_VERBOSE:-}" ]]; then
    echo "$case tool wall ms: $(printf '%s\n' "${tool_runs[@]}" | cut -d' ' -f1 | tr '\n' ' ')"
    echo "$case cp   wall ms: $(printf '%s\n' "${cp_runs[@]}" | cut -d' ' -f1 | tr '\n' ' ')"
  fi
  tool_wall=$(printf '%s\n' "${tool_runs[@]}" | cut -d' ' -f1 | median)
  cp_wall=$(printf '%s\n' "${cp_runs[@]}" | cut -d' ' -f1 | median)
  tool_cpu=$(printf '%s\n' "${tool_runs[@]}" | cut -d' ' -f2 | median)
  cp_cpu=$(printf '%s\n' "${cp_runs[@]}" | cut -d' ' -f2 | median)
  wall_ratio=$(awk -v a="$tool_wall" -v b="$cp_wall" 'BEGIN { printf "%.3f", a / b }')
  cpu_ratio=$(awk -v a="$tool_cpu" -v b="$cp_cpu" 'BEGIN { printf "%.3f", (b > 0) ? a / b : 0 }')
  wall_paired=$(paired 1)
  cpu_paired=$(paired 2)
  printf '%-6s %5d files %5d MiB | wall: tool %7.1f ms, cp -r %7.1f ms, ratio %s, run by run %s | cpu: tool %7.1f ms, cp -r %7.1f ms, ratio %s, run by run %s\n' \
    "$case" "$files" $((bytes / 1048576)) "$tool_wall" "$cp_wall" "$wall_ratio" "$wall_paired" \
    "$tool_cpu" "$cp_cpu" "$cpu_ratio" "$cpu_paired"
  # A quick run's payloads are too small for the ratios to mean anything.
  if [[ -z "$quick" ]] && awk -v r="$cpu_paired" 'BEGIN { exit !(r > 1.0) }'; then status=1; fi
done
rm -rf "$work/target"
exit "$status"
