#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while on a working copy of its corpus.
# Usage: fuzz/run.sh [seconds per target, default 180] [target ...]
# Crash inputs land in the current folder (crash-*); add them to fuzz/corpus/<name>/ so the tests replay them.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-180}"
shift || true
targets=("$@")
((${#targets[@]})) || targets=(option_parser_fuzz pattern_fuzz path_fuzz key_decoder_fuzz color_tags_fuzz input_field_fuzz)
(cd "$root" && cmake --preset fuzz >/dev/null && cmake --build --preset fuzz --target "${targets[@]}")
for target in "${targets[@]}"; do
  corpus="${target%_fuzz}"
  work="$root/fuzz/corpus-work/$corpus"
  mkdir -p "$work"
  echo "== $target for ${seconds}s"
  "$root/build/fuzz/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 "$work" "$root/fuzz/corpus/$corpus"
done
