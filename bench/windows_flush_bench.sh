#!/usr/bin/env bash
# What durability costs on Windows, measured under Wine: the tool's copy transaction into a fresh
# folder on a drive letter, with and without its flushes, on two payloads (about 3,000 small files
# of 1-16 KiB in 100 folders; 4 files of 256 MiB), and one flush of the whole volume alone. For
# scale, the same payloads copied on the host with `cp -r`, and with `cp -r` followed by `sync`.
# Prints figures; judges nothing. Under Wine a flush is the host's fsync, and the volume flush is
# refused (Wine has none); on Windows the same program shows both.
#
#   bench/windows_flush_bench.sh [runs]      (default 5 runs each; builds bench/flush_bench_windows.cpp
#                                             with the windows preset into build/windows-bench)
#   KVN_BENCH_DIR=/somewhere bench/windows_flush_bench.sh    (where the payloads go; ~1.1 GiB)
#   KVN_BENCH_QUICK=1 bench/windows_flush_bench.sh           (200 small files and one 8 MiB file, one run)
#
# Needs what tests/windows/run.sh needs (mingw-w64, wine).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
quick="${KVN_BENCH_QUICK:-}"
[[ "$quick" == 0 ]] && quick=""
if [[ -n "$quick" ]]; then
  runs="${1:-1}" folders=2 files_per_folder=10 large_files=1 large_size=8M
else
  runs="${1:-5}" folders=10 files_per_folder=30 large_files=4 large_size=256M
fi

build="$root/build/windows-bench"
(cd "$root" && cmake --preset windows -B "$build" -DKVN_BUILD_TESTS=OFF -DKVN_BUILD_BENCHMARKS=ON >/dev/null &&
  cmake --build "$build" --target flush_bench_windows >/dev/null)
bench="$build/bench/flush_bench_windows.exe"

work="$(mktemp -d "${KVN_BENCH_DIR:-${TMPDIR:-/tmp}}/kvn-flush-bench.XXXXXX")"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
wine wineboot --init >/dev/null 2>&1
wineserver -w
# A drive letter of its own on the payloads' file system: B: is the scratch folder.
mkdir -p "$work/drive"
ln -s "$work/drive" "$WINEPREFIX/dosdevices/b:"

python3 - "$work/drive/small" "$folders" "$files_per_folder" <<'PY'
import os, random, sys
root, folders, files_per_folder = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(17)
os.makedirs(root)
open(os.path.join(root, "kvn_my.dll"), "wb").write(os.urandom(8192))
for top in range(folders):
    for sub in range(10):
        folder = os.path.join(root, f"dir{top:02d}", f"sub{sub:02d}")
        os.makedirs(folder)
        for n in range(files_per_folder):
            with open(os.path.join(folder, f"file{n:03d}.dat"), "wb") as out:
                out.write(os.urandom(rng.randint(1024, 16384)))
PY
mkdir -p "$work/drive/large"
head -c 8192 /dev/urandom >"$work/drive/large/kvn_my.dll"
for ((n = 1; n <= large_files; n++)); do
  head -c "$large_size" /dev/urandom >"$work/drive/large/big$n.bin"
done

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# The host's copy of a payload into a fresh folder, with `sync` after it when $2 is "sync": ms.
host_copy() {
  local TIMEFORMAT='%3R' target="$work/drive/host-target"
  rm -rf "$target"
  sync
  { time {
    cp -r "$work/drive/$1" "$target"
    if [[ "$2" == sync ]]; then sync; fi
  }; } 2>&1 | awk '{ printf "%.0f\n", $1 * 1000 }'
}

echo "durability under Wine: $runs runs each"
for case in small large; do
  echo "== $case: $(find "$work/drive/$case" -type f | wc -l) files, $(($(du -sb "$work/drive/$case" | cut -f1) / 1048576)) MiB"
  wine "$bench" "B:\\$case" "B:\\" "$runs" </dev/null
  plain=() synced=()
  for ((i = 0; i < runs; i++)); do
    plain+=("$(host_copy "$case" none)")
    synced+=("$(host_copy "$case" sync)")
  done
  echo "host cp -r:            $(printf '%s\n' "${plain[@]}" | median) ms (median)"
  echo "host cp -r, then sync: $(printf '%s\n' "${synced[@]}" | median) ms (median)"
  rm -rf "$work/drive/host-target"
done
