#!/usr/bin/env bash
# A deployment from the interface stopped from outside, the .exe in Wine's console inside tmux
# (run.sh runs this with its Wine prefix):
#   Ctrl+C          the copy is undone, the terminal shows the user's screen again and then the line
#                   saying the deployment stopped, compared whole (no piece of the interface is left),
#                   and the tool ends as an interrupted console program does, with 0xC000013A; the
#                   same for an unattended deployment
#   the terminal    goes away during the copy: Wine ends the process outright (no control event
#                   reaches it, so temporaries stay); the next run removes them and deploys
# Usage: interrupt.sh <build folder of the windows preset>. Prints one line a check; exits non-zero
# when one failed.
set -uo pipefail

build="${1:?usage: $0 <windows build folder>}"
: "${WINEPREFIX:?run by tests/windows/run.sh, with its Wine prefix}"
command -v tmux >/dev/null || { echo "SKIP: tmux is not installed"; exit 77; }

base="$WINEPREFIX/drive_c/kvn-stop"
tool="$base/tool"
app="$base/app"
target='C:\kvn-stop\app'
socket="kvn-interrupt-$$"
cleanup() {
  tmux -L "$socket" kill-server >/dev/null 2>&1
  rm -rf "$base"
}
trap cleanup EXIT

failures=0
ok() { echo "  ok    $1"; }
fail() {
  echo "  FAIL  $1"
  failures=$((failures + 1))
}
check() {  # check NAME COMMAND...
  local name="$1"
  shift
  if "$@"; then ok "$name"; else fail "$name"; fi
}

# The tool beside a payload with a large file (sparse: it costs no disk until copied), so the copy
# is still running when the keys sent after its progress showed arrive; the launcher that reports
# the whole exit status; a target folder that holds an older driver and a file of its own.
rm -rf "$base"
mkdir -p "$base"
cp -r "$build/stage" "$tool"
cp "$build/tests/windows/exit_status.exe" "$tool/"
rm -f "$tool/kvn_deployment.log" "$tool/kvn_debug.log"
truncate -s 2G "$tool/files/x64/unicode/big.bin"
make_target() {
  rm -rf "$app"
  mkdir -p "$app/docs"
  echo "an older driver" >"$app/kvn_my.dll"
  echo "the application's own" >"$app/docs/theirs.txt"
}
# Every entry of the target with its kind, size and content's digest.
snapshot() {
  (cd "$app" && find . -printf '%y %p %s\n' | sort && find . -type f -print0 | sort -z | xargs -0 -r sha256sum)
}
temporaries() { find "$app" -name '.kvn-tmp-*'; }

pane() { tmux -L "$socket" capture-pane -p -t stop 2>/dev/null; }
keys() { tmux -L "$socket" send-keys -t stop "$@"; }
wait_for() {  # wait_for TEXT [SECONDS]: until the pane shows TEXT
  local deadline=$((SECONDS + ${2:-60}))
  until pane | grep -qF -- "$1"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
}
# Starts COMMAND in the tool's folder and leads the interface to a confirmed deployment into the
# target, up to the progress of the large file.
start_deployment() {
  tmux -L "$socket" kill-session -t stop >/dev/null 2>&1
  tmux -L "$socket" -f /dev/null new-session -d -s stop -x 80 -y 25 "cd '$tool' && $1; sleep 600"
  tmux -L "$socket" set-option -g status off >/dev/null
  wait_for "PRESS ENTER TO CONTINUE" || return 1
  # Wine's console reads the terminal raw once it waits for the line; an Enter before is a line feed.
  local deadline=$((SECONDS + 30))
  until stty -a <"$(tmux -L "$socket" display -p -t stop '#{pane_tty}')" | grep -q -- "-icanon"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
  keys Enter
  wait_for "DEPLOYMENT DETAILS" || return 1
  # The edition, the target typed into the browser, Confirm, Deploy, and Deploy in the dialog.
  keys Enter Down Enter Down Enter Tab
  keys -l "$target"
  keys Enter Tab Enter Tab Enter Enter
  wait_for "Copying big.bin"
}

# After Ctrl+C: the whole screen once the tool has ended (LINES, then nothing: both sides without
# their trailing blank rows), and the target, the temporaries and the log as they must be.
expect_stopped() {  # expect_stopped LABEL LINES...
  local label="$1" expected got
  shift
  wait_for "exit status 0x" 120
  expected="$(printf '%s\n' "$@")"
  got="$(pane | sed 's/ *$//')"
  if [[ "$got" == "$expected" ]]; then
    ok "$label: the screen after the tool ends is the user's, with status 0xC000013A"
  else
    fail "$label: the screen after the tool ends is the user's, with status 0xC000013A"
    diff <(echo "$expected") <(echo "$got") | sed 's/^/        /'
  fi
  check "$label: the target is as it was" test "$(snapshot)" == "$before"
  check "$label: no temporary left" test -z "$(temporaries)"
  check "$label: nothing logged" test ! -e "$tool/kvn_deployment.log"
}

echo "== Ctrl+C during a deployment from the interface"
make_target
before="$(snapshot)"
if start_deployment "wine exit_status.exe kvn_my.deployment.x64.exe"; then
  keys C-c
  # The user's lines before the interface, the line held while the interface was up, the status,
  # and no piece of the interface.
  expect_stopped "Ctrl+C" "Edition was not set" "PRESS ENTER TO CONTINUE" \
    "deployment stopped, the target is as it was" "exit status 0xC000013A"
else
  fail "Ctrl+C: the deployment did not reach the large file"
  pane | sed 's/^/        /'
fi

echo "== Ctrl+C during an unattended deployment"
make_target
before="$(snapshot)"
tmux -L "$socket" kill-session -t stop >/dev/null 2>&1
tmux -L "$socket" -f /dev/null new-session -d -s stop -x 80 -y 25 \
  "cd '$tool' && wine exit_status.exe kvn_my.deployment.x64.exe -edition unicode -target '$target'; sleep 600"
# Once the copy has written its first temporary file, it is under way.
deadline=$((SECONDS + 60))
until [[ -n "$(temporaries)" ]] || ((SECONDS >= deadline)); do sleep 0.1; done
if [[ -n "$(temporaries)" ]]; then
  keys C-c
  # No one reads the console here, so the terminal itself echoes the key as "^C".
  expect_stopped "unattended Ctrl+C" "Deployment Ready" "^Cdeployment stopped, the target is as it was" \
    "exit status 0xC000013A"
else
  fail "unattended Ctrl+C: the copy never started"
  pane | sed 's/^/        /'
fi

echo "== the terminal goes away during a deployment"
make_target
if start_deployment "wine kvn_my.deployment.x64.exe"; then
  tool_process="$(pgrep -P "$(tmux -L "$socket" display -p -t stop '#{pane_pid}')" | head -n 1)"
  tmux -L "$socket" kill-session -t stop
  deadline=$((SECONDS + 60))
  while [[ -n "$tool_process" ]] && kill -0 "$tool_process" 2>/dev/null && ((SECONDS < deadline)); do sleep 0.2; done
  check "killed: the tool has ended" test -n "$tool_process" -a ! -d "/proc/$tool_process"
  # Without temporaries left the process was not ended mid-copy, and what follows shows nothing.
  check "killed: the copy was cut off, temporaries left" test -n "$(temporaries)"
  (cd "$tool" && wine kvn_my.deployment.x64.exe -edition unicode -target "$target" </dev/null >"$base/out" 2>"$base/err")
  check "killed: the next run deploys (status 0)" test $? -eq 0
  check "killed: the next run removed the temporaries" test -z "$(temporaries)"
  deployed=true
  while read -r file; do
    cmp -s "$tool/files/x64/unicode/$file" "$app/$file" || deployed=false
  done < <(cd "$tool/files/x64/unicode" && find . -type f)
  check "killed: the next run put the payload in place" $deployed
  check "killed: the target's own file is kept" grep -qx "the application's own" "$app/docs/theirs.txt"
  check "killed: one deployment logged" test "$(grep -c 'NEW DEPLOY' "$tool/kvn_deployment.log" 2>/dev/null)" == 1
else
  fail "killed: the deployment did not reach the large file"
  pane | sed 's/^/        /'
fi

((failures == 0))
