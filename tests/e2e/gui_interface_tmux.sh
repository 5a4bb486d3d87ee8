#!/usr/bin/env bash
# The interface in a real terminal (tmux, 80x25), one scenario per run, each on a tmux server of
# its own:
#   quit       the prompt, the main screen as drawn, choosing Unicode, Help, the log error, Quit
#   ctrl-c     Ctrl+C from the main screen
#   clipboard  Automate's command reaches tmux's buffer through the terminal (OSC 52), and the
#              browser's Ctrl+V reads a path back from it
#   desktop    with a desktop session, the clipboard goes through its tool (a stand-in xclip here):
#              the command on its standard input, a path from its output, and a hung tool cut
#              off by the time limit
#   warning    a deployment whose log entry cannot be written: the warning appears after the
#              terminal has been restored, not on the interface's screen
# Every scenario ends with status 0, the shell's own screen back and the terminal modes unchanged.
# Usage: gui_interface_tmux.sh <path of the built executable> <scenario>
set -euo pipefail

exe="${1:?usage: $0 <executable> <scenario>}"
scenario="${2:?usage: $0 <executable> <scenario>}"
command -v tmux >/dev/null || { echo "SKIP: tmux is not installed"; exit 77; }

work="$(mktemp -d "${TMPDIR:-/tmp}/kvn_gui_e2e.XXXXXX")"
socket="kvn_gui_e2e_${scenario}_$$"
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/tool/files/x64/unicode/lib" "$work/app"
cp "$exe" "$work/tool/kvn_my.deployment.x64"
echo "sample driver, not a real library" >"$work/tool/files/x64/unicode/kvn_my.dll"
echo "sample notes" >"$work/tool/files/x64/unicode/lib/readme.txt"

session="$socket:0"
# No desktop session inside, except the stand-in one of the desktop scenario.
desktop="-u DISPLAY -u WAYLAND_DISPLAY"
if [[ "$scenario" == desktop ]]; then
  mkdir -p "$work/bin"
  cat >"$work/bin/xclip" <<'TOOL'
#!/bin/sh
# A stand-in for the desktop clipboard tool: keeps the clipboard in a file beside it.
here="$(dirname "$0")"
case " $* " in
  *" -o "*)
    [ -f "$here/hang" ] && exec sleep 30
    cat "$here/clipboard.txt" 2>/dev/null ;;
  *)
    echo "$*" >"$here/arguments.txt"
    cat >"$here/clipboard.txt" ;;
esac
TOOL
  chmod +x "$work/bin/xclip"
  # Without TMUX, so the hung tool is the only reader and its time limit shows.
  desktop="-u WAYLAND_DISPLAY -u TMUX DISPLAY=:99 PATH=$work/bin:$PATH"
fi
tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 -s "$socket" "env $desktop PS1='e2e$ ' sh"
tmux -L "$socket" set-option -g status off >/dev/null
tmux -L "$socket" set-option -g set-clipboard on >/dev/null

screen() { tmux -L "$socket" capture-pane -p -t "$session"; }
keys() { tmux -L "$socket" send-keys -t "$session" "$@"; }
fail() {
  echo "FAIL ($scenario): $*"
  echo "---- screen ----"
  screen || true
  exit 1
}
# Polls the screen until it shows the text, or fails after the deadline (seconds).
wait_for() {
  local text="$1" deadline=$((SECONDS + ${2:-10}))
  until screen | grep -qF -- "$text"; do
    ((SECONDS < deadline)) || fail "waited for \"$text\""
    sleep 0.1
  done
}
wait_gone() {
  local text="$1" deadline=$((SECONDS + ${2:-10}))
  while screen | grep -qF -- "$text"; do
    ((SECONDS < deadline)) || fail "waited for \"$text\" to go"
    sleep 0.1
  done
}

# Starts the tool from the shell, with a marker line before it that must be back afterwards.
start_tool() {
  wait_for 'e2e$'
  keys -l "cd '$work' && echo shell-before-the-tool && stty -a >modes.before && tool/kvn_my.deployment.x64; echo \"STATUS=\$?\"; stty -a >modes.after"
  keys Enter
  wait_for "PRESS ENTER TO CONTINUE"
  keys Enter
  wait_for "DEPLOYMENT DETAILS"
}

# What the tool printed on the shell's screen after the prompt, once the interface had ended.
printed_after_prompt() {
  screen | sed -n '/PRESS ENTER TO CONTINUE/,/^STATUS=/p' | sed '1d;$d'
}

# The tool has ended: status 0, the shell's screen back, modes as before.
expect_clean_end() {
  # A line of its own: the typed command line holds "STATUS=" too.
  local deadline=$((SECONDS + 30))
  until screen | grep -qE '^STATUS=[0-9]+'; do
    ((SECONDS < deadline)) || fail "the tool did not end"
    sleep 0.1
  done
  screen | grep -qx "STATUS=0" || fail "the process did not end with status 0"
  screen | grep -qF "shell-before-the-tool" || fail "the shell's screen was not restored"
  screen | grep -qF "Edition was not set" || fail "the prompt lines are not back on the shell's screen"
  ! screen | grep -qF "KEYBINDINGS" || fail "the interface is still on the screen"
  wait_for 'e2e$'
  cmp -s "$work/modes.before" "$work/modes.after" || fail "terminal modes differ: $(diff "$work/modes.before" "$work/modes.after")"
}

choose_unicode() {
  keys Enter
  wait_for "Unicode"
  keys Down Enter
  wait_for "Edition: unicode"
}

# From the options panel with the drop-down focused: the browser, a typed folder, Confirm.
choose_target() {
  keys Down Enter
  wait_for "Confirm     Cancel     Reset"
  keys Tab
  keys -l "$1"
  keys Enter Tab Enter
  wait_for "Target Path: $1"
}

quit_from_options() {
  # To the actions panel, Escape to its first button "Deploy", back around to "Quit", press it.
  # The pause lets the Escape stand alone: sent together with the next key's sequence, a terminal
  # reads the two as Alt and that key.
  keys Tab Escape
  sleep 0.2
  keys Left Enter
}

case "$scenario" in
  quit)
    start_tool
    expected="$work/expected.txt"
    cat >"$expected" <<'EOF'
┌──────────────────────────────────────┐┌KEYBINDINGS───────────────────────────┐
│    ██╗  ██╗ ██████╗ ██████╗ ██╗   ██╗││Enter: Make Selection                 │
│    ██║ ██╔╝██╔═══██╗██╔══██╗██║   ██║││Escape: Go Back                       │
│    █████╔╝ ██║   ██║██████╔╝██║   ██║││TAB: Navigate Frames                  │
│    ██╔═██╗ ██║   ██║██╔══██╗╚██╗ ██╔╝││↑↓←→: Navigate Fields                 │
│    ██║  ██╗╚██████╔╝██║  ██║ ╚████╔╝ ││Ctrl + C: Exit                        │
│    ╚═╝  ╚═╝ ╚═════╝ ╚═╝  ╚═╝  ╚═══╝  ││                                      │
└──────────────────────────────────────┘└──────────────────────────────────────┘
┌CUSTOMIZE───────────────────┐┌DEPLOYMENT DETAILS──────────────────────────────┐
│                            ││                                                │
│   Edition                  ││Platform: x64                                   │
│                            ││Version: 17                                     │
│     Target Path            ││Edition:                                        │
│                            ││Target Path:                                    │
│                            ││                                                │
│                            ││                                                │
│                            ││                                                │
│                            ││                                                │
│                            ││                                                │
└────────────────────────────┘└────────────────────────────────────────────────┘
┌──────────────────────────────────────────────────────────────────────────────┐
│                                                                              │
│   Deploy     Automate     Help     Log     Quit                              │
│                                                                              │
└──────────────────────────────────────────────────────────────────────────────┘
EOF
    # The summary's border row may arrive a moment after its title: compare once drawn whole.
    wait_for "└──────────────────────────────────────────────────────────────────────────────┘"
    diff <(screen | sed 's/ *$//') <(sed 's/ *$//' "$expected") >/dev/null ||
      fail "the main screen differs: $(diff <(screen | sed 's/ *$//') <(sed 's/ *$//' "$expected"))"

    choose_unicode
    keys F1
    wait_for "WARNING!"
    wait_for "This deployment tool is for x64 (64 bit) only!"
    keys Escape
    wait_gone "WARNING!"
    keys F5
    wait_for "Unable to load log file."
    wait_for "OOPS!"
    keys Enter
    wait_gone "OOPS!"
    quit_from_options
    expect_clean_end
    [[ -z "$(printed_after_prompt)" ]] || fail "output after the interface ended: $(printed_after_prompt)"
    ;;

  ctrl-c)
    start_tool
    keys F1
    wait_for "WARNING!"
    keys C-c
    expect_clean_end
    ;;

  clipboard)
    start_tool
    choose_unicode
    choose_target "$work/app"
    keys Tab Right Enter  # the actions panel, "Automate"
    wait_for "The following deployment command has been copied"
    command="kvn_my.deployment.x64 -edition unicode -target \"$work/app\""
    deadline=$((SECONDS + 10))
    until [[ "$(tmux -L "$socket" show-buffer 2>/dev/null)" == "$command" ]]; do
      ((SECONDS < deadline)) || fail "tmux's buffer holds \"$(tmux -L "$socket" show-buffer 2>&1)\", not the command"
      sleep 0.1
    done
    keys Escape
    wait_gone "The following deployment command"

    # Ctrl+V in the browser's path field reads tmux's buffer (inside tmux) and goes there.
    mkdir -p "$work/pasted dir"
    tmux -L "$socket" set-buffer "$work/pasted dir"
    keys Enter  # "Target Path", focused last in the options panel, has the focus again
    wait_for "Confirm     Cancel     Reset"
    keys Tab C-v
    wait_for "Path: $work/pasted dir"
    keys Tab Enter
    wait_for "Target Path: $work/pasted dir"
    quit_from_options
    expect_clean_end
    ;;

  desktop)
    start_tool
    choose_unicode
    choose_target "$work/app"
    keys Tab Right Enter  # "Automate"
    wait_for "The following deployment command has been copied"
    deadline=$((SECONDS + 10))
    until [[ -s "$work/bin/arguments.txt" ]]; do
      ((SECONDS < deadline)) || fail "the clipboard tool was not started"
      sleep 0.1
    done
    [[ "$(cat "$work/bin/clipboard.txt")" == "kvn_my.deployment.x64 -edition unicode -target \"$work/app\"" ]] ||
      fail "the clipboard tool received \"$(cat "$work/bin/clipboard.txt")\""
    [[ "$(cat "$work/bin/arguments.txt")" == "-selection clipboard" ]] || fail "xclip was started with: $(cat "$work/bin/arguments.txt")"
    keys Escape
    wait_gone "The following deployment command"

    mkdir -p "$work/pasted dir"
    printf '%s' "$work/pasted dir" >"$work/bin/clipboard.txt"
    keys Enter  # "Target Path"
    wait_for "Confirm     Cancel     Reset"
    keys Tab C-v
    wait_for "Path: $work/pasted dir"
    # A tool that never answers: cut off after the time limit, read as the empty text, which
    # empties the field (the placeholder shows again).
    touch "$work/bin/hang"
    keys C-v
    wait_for "Path: _" 10
    keys Escape
    wait_gone "Confirm     Cancel     Reset"
    quit_from_options
    expect_clean_end
    ;;

  warning)
    mkdir "$work/tool/kvn_deployment.log"  # a folder where the log file should be
    start_tool
    choose_unicode
    choose_target "$work/app"
    keys Tab Enter  # "Deploy"
    wait_for "Cancel"
    keys Enter
    expect_clean_end
    [[ -f "$work/app/kvn_my.dll" ]] || fail "the deployment did not copy the payload"
    # Printed while the interface was up, the warning would have vanished with the alternate
    # screen; held, it stands on the shell's screen between the prompt and the status.
    printed_after_prompt | tr -d '\n' | grep -qF "kvn_deployment.log" ||
      fail "the log warning is not on the restored screen: \"$(printed_after_prompt)\""
    ;;

  *)
    echo "unknown scenario: $scenario" >&2
    exit 2
    ;;
esac
echo "PASS ($scenario)"
