#!/usr/bin/env bash
# Builds the fuzz preset (clang, libFuzzer) and runs each target for a while on a working copy of
# its corpus. Without target names it runs every fuzz/*_fuzz.cpp, so a new target needs nothing
# beyond its kvn_add_fuzzer line. Fails when a target does not build or finds a crash.
# Usage: fuzz/run.sh [seconds per target, default 180] [target ...]
# Crash inputs land in the current folder (crash-*); add them to fuzz/corpus/<name>/ so the tests replay them.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-180}"
shift || true
targets=("$@")
if ((${#targets[@]})); then
  (cd "$root" && cmake --preset fuzz >/dev/null && cmake --build --preset fuzz --target "${targets[@]}")
else
  for source in "$root"/fuzz/*_fuzz.cpp; do
    name="$(basename "$source")"
    targets+=("${name%.cpp}")
  done
  (cd "$root" && cmake --preset fuzz >/dev/null && cmake --build --preset fuzz)
fi
failed=()
for target in "${targets[@]}"; do
  corpus="${target%_fuzz}"
  work="$root/fuzz/corpus-work/$corpus"
  mkdir -p "$work"
  seeds=()
  [[ -d "$root/fuzz/corpus/$corpus" ]] && seeds=("$root/fuzz/corpus/$corpus")
  echo "== $target for ${seconds}s"
  "$root/build/fuzz/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 "$work" "${seeds[@]}" ||
    failed+=("$target")
done
if ((${#failed[@]})); then
  echo "fuzz targets that failed: ${failed[*]}" >&2
  exit 1
fi
