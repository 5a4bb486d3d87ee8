#!/usr/bin/env bash
# The interface in a real terminal (tmux, 80x25), one scenario per run, each on a tmux server of
# its own:
#   quit       the prompt, the main screen as drawn, choosing Unicode, Help, the log error, Quit
#   ctrl-c     Ctrl+C from the main screen
#   clipboard  under tmux's default "set-clipboard external", which keeps no buffer from the
#              terminal's clipboard sequence: Automate's command still reaches tmux's buffer, the
#              browser's Ctrl+V gives it back, and a path copied with its line break is found
#   osc52      outside tmux's reach (no TMUX for the tool) but with "set-clipboard on": Automate's
#              command reaches tmux's buffer through the terminal's clipboard sequence alone, and
#              the pop-up says it was sent to the terminal, not that it was copied
#   desktop    with a desktop session, the clipboard goes through its tool (a stand-in xclip here):
#              the command on its standard input, a path from its output, and a hung tool cut
#              off by the time limit
#   warning    a deployment whose log entry cannot be written: the warning appears after the
#              terminal has been restored, not on the interface's screen
# Every scenario ends with status 0, the shell's own screen back and the terminal modes unchanged.
# Usage: gui_interface_tmux.sh <path of the built executable> <scenario>
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/tmux_harness.sh"

exe="${1:?usage: $0 <executable> <scenario>}"
scenario="${2:?usage: $0 <executable> <scenario>}"

# No desktop session inside, except the stand-in one of the desktop scenario: its xclip keeps the
# clipboard in files beside it. Without TMUX there, so the hung tool is the only reader and its
# time limit shows.
if [[ "$scenario" == desktop ]]; then
  desktop_bin="$(mktemp -d "${TMPDIR:-/tmp}/kvn_gui_desktop.XXXXXX")"
  cat >"$desktop_bin/xclip" <<'TOOL'
#!/bin/sh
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
  chmod +x "$desktop_bin/xclip"
  harness_start "$exe" gui -u WAYLAND_DISPLAY -u TMUX DISPLAY=:99 "PATH=$desktop_bin:$PATH"
  trap 'harness_cleanup; rm -rf "$desktop_bin"' EXIT
elif [[ "$scenario" == osc52 ]]; then
  harness_start "$exe" gui -u DISPLAY -u WAYLAND_DISPLAY -u TMUX
  tmux_command set-option -g set-clipboard on >/dev/null
else
  harness_start "$exe" gui -u DISPLAY -u WAYLAND_DISPLAY
fi

# Polls until tmux's newest buffer holds exactly the text.
wait_for_buffer() {
  local deadline=$((SECONDS + 30))
  until [[ "$(tmux_command show-buffer 2>/dev/null)" == "$1" ]]; do
    ((SECONDS < deadline)) || fail "tmux's buffer holds \"$(tmux_command show-buffer 2>&1)\", not \"$1\""
    sleep 0.1
  done
}

# What the tool printed on the shell's screen after the prompt, once the interface had ended.
printed_after_prompt() {
  screen | sed -n '/PRESS ENTER TO CONTINUE/,/^STATUS=/p' | sed '1d;$d'
}

# The actions panel's row with the colours, and whether it shows the button NAME focused (drawn blue
# on bright white).
actions_row() { tmux_command capture-pane -e -p -t "$session" | grep -F "Automate" | grep -F "Quit"; }
shows_focused() { actions_row | grep -qF $'\e[94m\e[107m  '"$1"'  '; }

quit_from_options() {
  # To the actions panel, then Right until "Quit" is focused, each move waited for on the screen, so
  # no key is sent before the one before it has been taken.
  keys Tab
  local deadline=$((SECONDS + 30)) row
  until actions_row | grep -qF $'\e[94m\e[107m'; do
    ((SECONDS < deadline)) || fail "the actions panel did not take the focus"
    sleep 0.1
  done
  until shows_focused Quit; do
    row="$(actions_row)"
    keys Right
    while [[ "$(actions_row)" == "$row" ]]; do
      ((SECONDS < deadline)) || fail "the focus did not move to Quit"
      sleep 0.1
    done
  done
  keys Enter
}

case "$scenario" in
  quit)
    start_tool
    expect_main_screen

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
    [[ "$(tmux_command show-options -gv set-clipboard)" == external ]] ||
      fail "tmux's set-clipboard is \"$(tmux_command show-options -gv set-clipboard)\", not its default"
    start_tool
    choose_unicode
    choose_target "$work/app"
    keys Tab Right Enter  # the actions panel, "Automate"
    wait_for "The following deployment command has been copied"
    command="kvn_my.deployment.x64 -edition unicode -target \"$work/app\""
    wait_for_buffer "$command"
    keys Escape
    wait_gone "The following deployment command"

    # Ctrl+V in the browser's path field reads tmux's buffer (inside tmux): the command comes back
    # (its end shows, the field scrolled to the cursor), and names nothing, so nothing else changes.
    keys Enter  # "Target Path", focused last in the options panel, has the focus again
    wait_for "Confirm     Cancel     Reset"
    keys Tab C-v
    wait_for "unicode -target \"$work/app\""
    # A path copied as a whole line, with its line break: still found.
    mkdir -p "$work/pasted dir"
    tmux_command set-buffer "$work/pasted dir"$'\n'
    keys C-v
    wait_for "Path: $work/pasted dir"
    keys Tab Enter
    wait_for "Target Path: $work/pasted dir"
    quit_from_options
    expect_clean_end
    ;;

  osc52)
    start_tool
    choose_unicode
    choose_target "$work/app"
    keys Tab Right Enter  # "Automate"
    # No clipboard that answers was reached, so the pop-up claims no copy: it says the command went
    # to the terminal, which here (tmux with "set-clipboard on") did keep it.
    wait_for "The following deployment command was sent to your"
    wait_for "terminal's clipboard, which may not keep it"
    wait_for_buffer "kvn_my.deployment.x64 -edition unicode -target \"$work/app\""
    keys Escape
    wait_gone "The following deployment command"
    quit_from_options
    expect_clean_end
    ;;

  desktop)
    start_tool
    choose_unicode
    choose_target "$work/app"
    keys Tab Right Enter  # "Automate"
    wait_for "The following deployment command has been copied"
    deadline=$((SECONDS + 30))
    until [[ -s "$desktop_bin/arguments.txt" ]]; do
      ((SECONDS < deadline)) || fail "the clipboard tool was not started"
      sleep 0.1
    done
    [[ "$(cat "$desktop_bin/clipboard.txt")" == "kvn_my.deployment.x64 -edition unicode -target \"$work/app\"" ]] ||
      fail "the clipboard tool received \"$(cat "$desktop_bin/clipboard.txt")\""
    [[ "$(cat "$desktop_bin/arguments.txt")" == "-selection clipboard" ]] || fail "xclip was started with: $(cat "$desktop_bin/arguments.txt")"
    keys Escape
    wait_gone "The following deployment command"

    mkdir -p "$work/pasted dir"
    printf '%s' "$work/pasted dir" >"$desktop_bin/clipboard.txt"
    keys Enter  # "Target Path"
    wait_for "Confirm     Cancel     Reset"
    keys Tab C-v
    wait_for "Path: $work/pasted dir"
    # A tool that never answers: cut off after the time limit, read as the empty text, which
    # empties the field (the placeholder shows again).
    touch "$desktop_bin/hang"
    keys C-v
    wait_for "Path: _"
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
