#!/usr/bin/env bash
# A whole deployment done from the interface, in a real terminal (tmux, 80x25): start without
# arguments, Enter at the prompt, choose Unicode, open Target Path, type a folder, Enter, Confirm,
# Deploy, confirm. Then the payload is in the folder, the log holds the entry, the process ended with
# status 0 and the terminal is restored.
# Usage: browser_deploy_tmux.sh <path of the built executable>
set -euo pipefail

exe="${1:?usage: $0 <executable>}"
command -v tmux >/dev/null || { echo "SKIP: tmux is not installed"; exit 77; }

work="$(mktemp -d "${TMPDIR:-/tmp}/kvn_browser_e2e.XXXXXX")"
socket="kvn_browser_e2e_$$"
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The executable beside its own payload, and an empty target folder.
mkdir -p "$work/tool/files/x64/unicode/lib" "$work/app"
cp "$exe" "$work/tool/kvn_my.deployment.x64"
echo "sample driver, not a real library" >"$work/tool/files/x64/unicode/kvn_my.dll"
echo "sample notes" >"$work/tool/files/x64/unicode/lib/readme.txt"

session="$socket:0"
tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 -s "$socket" "env PS1='e2e$ ' sh"
tmux -L "$socket" set-option -g status off >/dev/null

screen() { tmux -L "$socket" capture-pane -p -t "$session"; }
keys() { tmux -L "$socket" send-keys -t "$session" "$@"; }
fail() {
  echo "FAIL: $*"
  echo "---- screen ----"
  screen || true
  exit 1
}
# Polls the screen until it shows the text, or fails after the deadline.
wait_for() {
  local text="$1" deadline=$((SECONDS + ${2:-10}))
  until screen | grep -q${3:-F} -- "$text"; do
    ((SECONDS < deadline)) || fail "waited for \"$text\""
    sleep 0.1
  done
}

wait_for 'e2e$'
keys -l "cd '$work' && stty -a >modes.before && tool/kvn_my.deployment.x64; echo \"STATUS=\"\"\$?\"; stty -a >modes.after"
keys Enter
wait_for "PRESS ENTER TO CONTINUE"
keys Enter
wait_for "CUSTOMIZE"

# Edition: open the list, one down to "Unicode", choose it.
keys Enter
wait_for "Unicode"
keys Down Enter
wait_for "Edition: unicode"

# The "Target Path" button is the next element of the options panel.
keys Down Enter
wait_for "Path: "
wait_for "System"
keys Tab
keys -l "$work/app"
keys Enter
wait_for "Path: $work/app"
keys Tab Enter  # the buttons, "Confirm" first
wait_for "Target Path: $work/app"

# Deploy is the first button of the actions panel; the dialog's "Deploy" has the focus.
keys Tab Enter
wait_for "DEPLOYMENT DETAILS"
keys Enter
wait_for "STATUS=[0-9]+" 60 E  # the command line itself shows STATUS=""$?

screen | grep -qF "STATUS=0" || fail "the process did not end with status 0"
screen | grep -qF "Edition was not set" || fail "the shell's screen was not restored after the interface"
[[ -f "$work/app/kvn_my.dll" && -f "$work/app/lib/readme.txt" ]] || fail "the payload is not in the target folder"
grep -qF "Target Path: $work/app" "$work/tool/kvn_deployment.log" || fail "the log holds no entry for the target"
grep -qF "NEW DEPLOY" "$work/tool/kvn_deployment.log" || fail "the log entry is not a deployment"
cmp -s "$work/modes.before" "$work/modes.after" || fail "terminal modes differ: $(diff "$work/modes.before" "$work/modes.after")"
echo "PASS"
