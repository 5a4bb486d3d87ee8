#!/usr/bin/env bash
# Runs the permission cases that root cannot see (permission bits do not stop root) as an
# unprivileged user. Usage: run_unprivileged.sh <test binary> <gtest filter> [<binary> <filter> ...]
# Exits 77 (skipped) when it cannot: not root (the cases then ran unskipped already), no such user,
# or the build folder is not readable by that user.
set -u
if [[ $(id -u) -ne 0 ]]; then
  echo "not root: the permission cases run in the ordinary test run"
  exit 77
fi
user=nobody
if ! id "$user" >/dev/null 2>&1 || ! command -v runuser >/dev/null; then
  echo "no unprivileged user to run as"
  exit 77
fi
status=0
while (($# >= 2)); do
  binary=$1 filter=$2
  shift 2
  if ! runuser -u "$user" -- test -x "$binary"; then
    echo "$user cannot run $binary (build folder not readable)"
    exit 77
  fi
  output=$(cd /tmp && TMPDIR=/tmp runuser -u "$user" -- "$binary" --gtest_filter="$filter" 2>&1)
  code=$?
  echo "$output"
  if ((code != 0)); then
    status=1
  elif grep -q '\[  SKIPPED \]' <<<"$output" || ! grep -q '\[  PASSED  \] [1-9]' <<<"$output"; then
    echo "$filter did not run as $user"
    status=1
  fi
done
exit "$status"
