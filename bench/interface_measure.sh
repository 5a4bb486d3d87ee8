#!/usr/bin/env bash
# Measures the interface in a real terminal (tmux, 80x25) and prints the figures; it asserts
# nothing. Targets: 0% CPU while idle, under 200 bytes written to the terminal for a keystroke that
# moves the focus, peak resident memory under 10 MB.
# Usage: bench/interface_measure.sh [executable] (default: build/release/.../kvn_my.deployment.x64)
# KVN_BENCH_QUICK=1: a 1 s idle interval and 3 focus moves, to show in seconds that it still works.
set -euo pipefail
quick="${KVN_BENCH_QUICK:-}"
[[ "$quick" == 0 ]] && quick=""

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
exe="${1:-$root/build/release/source/install/deployment.tool/kvn_my.deployment.x64}"
[[ -x "$exe" ]] || { echo "no executable at $exe (build the release preset or pass a path)" >&2; exit 1; }
command -v tmux >/dev/null || { echo "tmux is not installed" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/kvn_measure.XXXXXX")"
socket="kvn_measure_$$"
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/tool/files/x64/unicode"
cp "$exe" "$work/tool/kvn_my.deployment.x64"
echo "sample driver" >"$work/tool/files/x64/unicode/kvn_my.dll"

session="$socket:0"
tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 -s "$socket" \
  "cd '$work' && sh -c 'echo \$\$ >pid; exec tool/kvn_my.deployment.x64'; sleep 600"
tmux -L "$socket" set-option -g status off >/dev/null
screen() { tmux -L "$socket" capture-pane -p -t "$session"; }
keys() { tmux -L "$socket" send-keys -t "$session" "$@"; }
wait_for() {
  local deadline=$((SECONDS + 10))
  until screen | grep -qF -- "$1"; do
    ((SECONDS < deadline)) || { echo "waited for \"$1\"" >&2; exit 1; }
    sleep 0.05
  done
}

wait_for "PRESS ENTER TO CONTINUE"
pid="$(cat "$work/pid")"
keys Enter
wait_for "DEPLOYMENT DETAILS"
sleep 0.5

# CPU while idle: user and system ticks of the process over a quiet interval.
ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
hz="$(getconf CLK_TCK)"
idle_seconds=5
[[ -n "$quick" ]] && idle_seconds=1
before="$(ticks)"
sleep "$idle_seconds"
after="$(ticks)"
awk -v t=$((after - before)) -v hz="$hz" -v s="$idle_seconds" \
  'BEGIN { printf "idle CPU: %.2f%% (%d ticks in %d s)\n", 100 * t / hz / s, t, s }'

# Bytes sent to the terminal per focus move: everything the program writes is copied by tmux into
# a file; each arrow key moves the focus between the options panel's two elements.
out="$work/terminal-output"
tmux -L "$socket" pipe-pane -o -t "$session" "cat >>'$out'"
sleep 0.3
moves=20
[[ -n "$quick" ]] && moves=3
for ((i = 0; i < moves; i++)); do
  size_before="$(stat -c %s "$out" 2>/dev/null || echo 0)"
  keys Down
  deadline=$((SECONDS + 5))
  until [[ "$(stat -c %s "$out" 2>/dev/null || echo 0)" -gt "$size_before" ]]; do
    ((SECONDS < deadline)) || { echo "no output after a key" >&2; exit 1; }
    sleep 0.02
  done
  sleep 0.1  # let the frame finish (one write per frame)
done
tmux -L "$socket" pipe-pane -t "$session"
total="$(stat -c %s "$out")"
awk -v b="$total" -v n="$moves" 'BEGIN { printf "focus move: %.1f bytes per keystroke (%d bytes for %d moves)\n", b / n, b, n }'

# A few pop-ups for a fuller picture of memory, then the peak resident set.
keys F1
wait_for "WARNING!"
keys Escape
sleep 0.3
keys F5
wait_for "OOPS!"
keys Enter
sleep 0.3
awk '/VmHWM/ { printf "peak resident memory: %.1f MB (%d kB)\n", $2 / 1024, $2 }' "/proc/$pid/status"
keys C-c
