#!/usr/bin/env bash
# Times an unattended deployment into a fresh target against `cp -r` of the same tree, on three
# payloads: many small files (about 3,000 files of 1-16 KiB in 100 folders), a few large ones
# (4 files of 256 MiB) and a wide tree (100,000 folders of one small file each, fewer rounds: see
# KVN_BENCH_WIDE_RUNS). For the wide tree it also prints the most descriptors the tool held open at
# once (sampled from /proc while it runs) and its peak memory; and it times the tool on a payload of
# the driver alone, where the journal's cost shows, beside an earlier build given as KVN_TOOL_BEFORE. The tool flushes what it wrote before it says it is done, so it is held
# against `cp -r` followed by `sync -f` of the target (the same flush, of the same file system); the
# same tool with its flushes left out (bench/unflushed_tool.cpp, built by the bench preset) is held
# against a plain `cp -r`. Each round runs every command once, in an order that turns each round.
# For each payload and pair it prints the medians of the wall-clock time and of the CPU time (user +
# system), their ratios, and the median of the ratios taken round by round (which holds when the
# machine's speed drifts during the benchmark). The aim is the durable tool's wall-clock time against
# `cp -r` and `sync -f`, round by round: at most 0.9 for the small files, 1.0 for the others; the
# script exits 1 when a full run misses it. On a busy machine the wall-clock figures scatter (a flush
# also writes out what other programs left unwritten): run it on a quiet one. The CPU time is printed
# beside it: the tool starts write-back in the background while it writes (a second processor's
# work, so it may cost more CPU than it saves wall-clock time). The unflushed pair shows what the
# copy itself costs against `cp -r`.
#
#   bench/copy_bench.sh [runs]          (default 15 rounds; builds the bench preset first)
#   KVN_TOOL=/path/to/kvn_my.deployment.x64 bench/copy_bench.sh    (use an existing build; its
#       unflushed_tool is looked for in bench/ of the same build, or given as KVN_UNFLUSHED_TOOL)
#   KVN_BENCH_DIR=/somewhere bench/copy_bench.sh                   (where the payloads go; ~2.2 GiB)
#   KVN_BENCH_VERBOSE=1 bench/copy_bench.sh                         (every run's wall time as well)
#   KVN_TOOL_BEFORE=/path/to/an/earlier/kvn_my.deployment.x64 bench/copy_bench.sh   (the one-file
#       payload timed with it too)
#   KVN_BENCH_WIDE_RUNS=3 bench/copy_bench.sh                       (rounds of the wide tree)
#   KVN_BENCH_CASES="small wide" bench/copy_bench.sh               (only these payloads, of small,
#       large and wide; the descriptor and journal figures follow as ever)
#   KVN_BENCH_QUICK=1 bench/copy_bench.sh    (one round of 200 small files, one 8 MiB file and 300
#                                             folders: shows the benchmark still works; its ratios
#                                             are not judged)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
quick="${KVN_BENCH_QUICK:-}"
[[ "$quick" == 0 ]] && quick=""
if [[ -n "$quick" ]]; then
  runs="${1:-1}" folders=2 files_per_folder=10 large_files=1 large_size=8M wide_folders=300 wide_runs=1
else
  runs="${1:-15}" folders=10 files_per_folder=30 large_files=4 large_size=256M wide_folders=100000
  wide_runs="${KVN_BENCH_WIDE_RUNS:-3}"
fi

tool="${KVN_TOOL:-}"
if [[ -z "$tool" ]]; then
  # Presets are read from the current folder, so build from the source folder.
  (cd "$root" && cmake --preset bench >/dev/null &&
    cmake --build --preset bench --target kvn_deployment unflushed_tool >/dev/null)
  tool="$root/build/bench/source/install/deployment.tool/kvn_my.deployment.x64"
fi
[[ -x "$tool" ]] || { echo "no tool at $tool" >&2; exit 1; }
unflushed="${KVN_UNFLUSHED_TOOL:-$(dirname "$tool")/../../../bench/unflushed_tool}"
[[ -x "$unflushed" ]] || { echo "no unflushed tool at $unflushed" >&2; exit 1; }

work="$(mktemp -d "${KVN_BENCH_DIR:-${TMPDIR:-/tmp}}/kvn-copy-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# Makes a payload folder beside its own copies of the tools: $1 names the case.
stage() {
  mkdir -p "$work/$1/files/x64/unicode"
  cp "$tool" "$work/$1/kvn_my.deployment.x64"
  cp "$unflushed" "$work/$1/unflushed_tool"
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

cases="${KVN_BENCH_CASES:-small large wide}"
large="$(stage large)"
head -c 8192 /dev/urandom > "$large/kvn_my.dll"
if [[ " $cases " == *" large "* ]]; then
  for ((n = 1; n <= large_files; n++)); do
    head -c "$large_size" /dev/urandom > "$large/big$n.bin"
  done
fi

wide="$(stage wide)"
head -c 8192 /dev/urandom > "$wide/kvn_my.dll"
python3 - "$wide" "$wide_folders" <<'PY'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
for n in range(count):
    folder = os.path.join(root, "many", f"d{n:06d}")
    os.makedirs(folder)
    with open(os.path.join(folder, "f.txt"), "wb") as out:
        out.write(b"x" * 64)
PY

single="$(stage single)"
head -c 8192 /dev/urandom > "$single/kvn_my.dll"

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Times one copy into a fresh target; $1 is the command ("tool", "unflushed", "cp" or "cpsync"), $2
# the case. Prints "wall cpu" in milliseconds.
time_one() {
  local how="$1" case="$2" target="$work/target" figures
  rm -rf "$target"
  mkdir "$target"
  sync
  local TIMEFORMAT='%3R %3U %3S'
  case "$how" in
    tool) figures=$( { time "$work/$case/kvn_my.deployment.x64" -edition unicode -target "$target" </dev/null >/dev/null; } 2>&1 ) ;;
    unflushed) figures=$( { time "$work/$case/unflushed_tool" -edition unicode -target "$target" </dev/null >/dev/null; } 2>&1 ) ;;
    cp) figures=$( { time cp -r "$work/$case/files/x64/unicode/." "$target/"; } 2>&1 ) ;;
    cpsync) figures=$( { time { cp -r "$work/$case/files/x64/unicode/." "$target/" && sync -f "$target"; }; } 2>&1 ) ;;
  esac
  awk '{ printf "%.1f %.1f\n", $1 * 1000, ($2 + $3) * 1000 }' <<<"$figures"
}

# The median of the ratios taken round by round between two commands' runs ($1, $2: files of "wall
# cpu" lines), field $3 (1 wall, 2 CPU).
paired() {
  paste -d' ' <(cut -d' ' -f"$3" "$1") <(cut -d' ' -f"$3" "$2") |
    awk '{ printf "%.4f\n", ($2 > 0) ? $1 / $2 : 0 }' | median | awk '{ printf "%.3f", $1 }'
}

commands=(tool cpsync unflushed cp)
echo "copy benchmark: $runs rounds, tool $tool"
status=0
for case in $cases; do
  rounds="$runs"
  [[ "$case" == wide ]] && rounds="$wide_runs"
  payload="$work/$case/files/x64/unicode"
  files=$(find "$payload" -type f | wc -l)
  bytes=$(du -sb "$payload" | cut -f1)
  # One untimed round first, so every command starts with the payload in the page cache.
  for how in "${commands[@]}"; do time_one "$how" "$case" >/dev/null; : >"$work/$how.runs"; done
  # Each round starts one command later than the round before, so no command always inherits the
  # page cache, dirty pages and free memory that the same other one left.
  for ((i = 0; i < rounds; i++)); do
    for ((k = 0; k < ${#commands[@]}; k++)); do
      how="${commands[$(((i + k) % ${#commands[@]}))]}"
      time_one "$how" "$case" >>"$work/$how.runs"
    done
  done
  if [[ -n "${KVN_BENCH_VERBOSE:-}" ]]; then
    for how in "${commands[@]}"; do echo "$case $how wall ms: $(cut -d' ' -f1 "$work/$how.runs" | tr '\n' ' ')"; done
  fi
  for pair in "tool cpsync" "unflushed cp"; do
    read -r a b <<<"$pair"
    a_wall=$(cut -d' ' -f1 "$work/$a.runs" | median)
    b_wall=$(cut -d' ' -f1 "$work/$b.runs" | median)
    a_cpu=$(cut -d' ' -f2 "$work/$a.runs" | median)
    b_cpu=$(cut -d' ' -f2 "$work/$b.runs" | median)
    wall_ratio=$(awk -v x="$a_wall" -v y="$b_wall" 'BEGIN { printf "%.3f", (y > 0) ? x / y : 0 }')
    cpu_ratio=$(awk -v x="$a_cpu" -v y="$b_cpu" 'BEGIN { printf "%.3f", (y > 0) ? x / y : 0 }')
    wall_paired=$(paired "$work/$a.runs" "$work/$b.runs" 1)
    cpu_paired=$(paired "$work/$a.runs" "$work/$b.runs" 2)
    printf '%-6s %5d files %5d MiB | %-9s / %-6s | wall: %8.1f / %8.1f ms, ratio %s, round by round %s | cpu: %7.1f / %7.1f ms, ratio %s, round by round %s\n' \
      "$case" "$files" $((bytes / 1048576)) "$a" "$b" "$a_wall" "$b_wall" "$wall_ratio" "$wall_paired" \
      "$a_cpu" "$b_cpu" "$cpu_ratio" "$cpu_paired"
    # A quick run's payloads are too small for the ratios to mean anything.
    aim=1.0
    [[ "$case" == small ]] && aim=0.9
    if [[ -z "$quick" && "$a" == tool ]] && awk -v r="$wall_paired" -v aim="$aim" 'BEGIN { exit !(r > aim) }'; then
      echo "$case: the durable deployment takes more than ${aim}x the time of cp -r and sync -f" >&2
      status=1
    fi
  done
  # What durability costs the tool, and what the flush costs cp.
  tool_wall=$(cut -d' ' -f1 "$work/tool.runs" | median)
  unflushed_wall=$(cut -d' ' -f1 "$work/unflushed.runs" | median)
  printf '%-6s flushing costs the tool %.1f ms (%s of its unflushed time)\n' "$case" \
    "$(awk -v x="$tool_wall" -v y="$unflushed_wall" 'BEGIN { print x - y }')" \
    "$(awk -v x="$tool_wall" -v y="$unflushed_wall" 'BEGIN { printf "%.2fx", (y > 0) ? x / y : 0 }')"
done

# The wide tree once more, the tool alone, watched: descriptors open at once (sampled as fast as
# /proc can be read, so a short peak may be missed) and peak memory (from the kernel, exact).
rm -rf "$work/target" && mkdir "$work/target"
python3 - "$work/wide/kvn_my.deployment.x64" "$work/target" <<'PY'
import os, subprocess, sys
tool, target = sys.argv[1], sys.argv[2]
child = subprocess.Popen([tool, "-edition", "unicode", "-target", target],
                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
peak = 0
while True:
    try:
        peak = max(peak, len(os.listdir(f"/proc/{child.pid}/fd")))
    except OSError:
        pass
    pid, status, usage = os.wait4(child.pid, os.WNOHANG)
    if pid:
        break
depth = 1 + target.count("/") + 2  # the target's path, and the payload's folders below it
print(f"wide   at most {peak} descriptors open (sampled; the target's path and the payload's depth: "
      f"{depth}), peak memory {usage.ru_maxrss / 1024:.1f} MiB, status {os.waitstatus_to_exitcode(status)}")
PY

# The journal's cost: a payload of the driver alone, into a target that holds it already.
time_single() {
  local program="$1" TIMEFORMAT='%3R'
  { time "$program" -edition unicode -target "$work/target" </dev/null >/dev/null; } 2>&1
}
rm -rf "$work/target" && mkdir "$work/target"
before="${KVN_TOOL_BEFORE:-}"
if [[ -n "$before" ]]; then cp "$before" "$work/single/before_tool"; fi
: >"$work/single.runs" && : >"$work/before.runs"
for ((i = 0; i < runs * 2 + 1; i++)); do
  time_single "$work/single/kvn_my.deployment.x64" | awk '{ print $1 * 1000 }' >>"$work/single.runs"
  if [[ -n "$before" ]]; then
    time_single "$work/single/before_tool" | awk '{ print $1 * 1000 }' >>"$work/before.runs"
  fi
done
printf 'single 1 file: the tool %.1f ms' "$(median <"$work/single.runs")"
if [[ -n "$before" ]]; then printf ', the earlier build %.1f ms' "$(median <"$work/before.runs")"; fi
printf ' (medians of %d runs)\n' $((runs * 2 + 1))
rm -rf "$work/target"
exit "$status"
