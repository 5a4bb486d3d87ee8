#!/usr/bin/env bash
# The terminal around the interface (tmux, 80x25), one scenario per run, each on a tmux server of
# its own:
#   suspend     kill -TSTP gives the shell its own screen and modes back; fg brings the whole
#               interface back, still taking keys; Ctrl+Z typed in the interface stays a key
#   redirected  standard input from /dev/null, then standard output into a file as well: the
#               interface runs on the terminal all the same, and the prompt's line is ended
#   typeahead   a deployment of a large payload shows its progress; a command typed while it
#               copies is not acted on by the interface and never reaches the shell
#   interrupt   Ctrl+C during that copy ends the process as an interrupt does (status 130),
#               with no log entry, the target as it was and the terminal given back, one line
#               saying so below the shell's screen
# Usage: terminal_life_tmux.sh <path of the built executable> <scenario>
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/tmux_harness.sh"

exe="${1:?usage: $0 <executable> <scenario>}"
scenario="${2:?usage: $0 <executable> <scenario>}"

harness_start "$exe" "life_$scenario" -u DISPLAY -u WAYLAND_DISPLAY -u TMUX

# Runs the tool from the shell with the given redirections; its process id lands in tool.pid.
launch() {
  wait_for 'e2e$'
  keys -l "cd '$work' && stty -a >modes.before && sh -c 'echo \$\$ >tool.pid; exec tool/kvn_my.deployment.x64' $1; echo \"STATUS=\$?\"; stty -a >modes.after"
  keys Enter
}

# The same under a shell that reports the tool's status even when an interrupt ended it (an
# interactive shell drops the rest of its command line then).
launch_reporting() {
  wait_for 'e2e$'
  keys -l "cd '$work' && stty -a >modes.before && sh -c 'tool/kvn_my.deployment.x64; echo \"STATUS=\$?\"'; stty -a >modes.after"
  keys Enter
}

pane_flag() { tmux_command display-message -p -t "$session" "#{$1}"; }

# Waits until the pane's flag (a tmux format variable) has the value.
wait_flag() {
  local deadline=$((SECONDS + 30))
  until [[ "$(pane_flag "$1")" == "$2" ]]; do
    ((SECONDS < deadline)) || fail "$1 is $(pane_flag "$1"), not $2"
    sleep 0.1
  done
}

# From the shell to a confirmed deployment of a payload large enough that the copy is still running
# when keys typed after its progress showed have arrived (sparse: it costs no disk to make).
start_large_deployment() {
  truncate -s 1G "$work/tool/files/x64/unicode/big.bin"
  launch_reporting
  wait_for "PRESS ENTER TO CONTINUE"
  shell_screen="$(screen | trimmed)"  # the shell's rows before the interface
  keys Enter
  wait_for "DEPLOYMENT DETAILS"
  choose_unicode
  choose_target "$work/app"
  keys Tab Enter  # "Deploy"
  wait_for "Cancel"
  keys Enter
  wait_for "Copying big.bin"
}

case "$scenario" in
  suspend)
    launch ""
    wait_for "PRESS ENTER TO CONTINUE"
    shell_screen="$(screen | sed '/^$/,$d')"  # the shell's rows before the interface
    keys Enter
    expect_main_screen
    wait_flag alternate_on 1

    # A typed Ctrl+Z is a key of the interface, not a stop: Help still opens afterwards.
    keys C-z
    keys F1
    wait_for "WARNING!"
    keys Escape
    wait_gone "WARNING!"

    kill -TSTP "$(cat "$work/tool.pid")"
    wait_flag alternate_on 0
    wait_for 'e2e$'
    # The shell's own screen: its rows as they were before the interface, then the job's stop and
    # the prompt, nothing of the interface.
    rows=$(wc -l <<<"$shell_screen")
    [[ "$(screen | head -n "$rows")" == "$shell_screen" ]] ||
      fail "the shell's screen is not back: $(diff <(screen | head -n "$rows") <(echo "$shell_screen"))"
    ! screen | grep -qE "[│┌└]|KEYBINDINGS" || fail "parts of the interface are on the shell's screen"
    [[ "$(pane_flag cursor_flag)" == 1 ]] || fail "the cursor is still hidden"
    [[ "$(pane_flag mouse_any_flag)$(pane_flag mouse_button_flag)$(pane_flag mouse_standard_flag)" == 000 ]] ||
      fail "mouse reporting is still on"
    keys -l "stty -a >modes.stopped"
    keys Enter
    wait_for_file "$work/modes.stopped"
    cmp -s "$work/modes.before" "$work/modes.stopped" ||
      fail "terminal modes while stopped differ: $(diff "$work/modes.before" "$work/modes.stopped")"

    # The shell went on with the command line when the job stopped; fg's status is the tool's.
    rm -f "$work/modes.after"
    keys -l "fg; echo \"RESUMED=\$?\"; stty -a >modes.after"
    keys Enter
    wait_flag alternate_on 1
    expect_main_screen
    [[ "$(pane_flag mouse_any_flag)$(pane_flag mouse_button_flag)" != 00 ]] || fail "mouse reporting is off after fg"
    # Raw mode again: single keys reach the interface.
    keys F1
    wait_for "WARNING!"
    keys C-c
    wait_for '^RESUMED=[0-9]+' 30 E
    screen | grep -qx "RESUMED=0" || fail "the process did not end with status 0"
    wait_for_file "$work/modes.after"
    cmp -s "$work/modes.before" "$work/modes.after" || fail "terminal modes differ: $(diff "$work/modes.before" "$work/modes.after")"
    ;;

  redirected)
    # No Enter needed: the prompt's read meets the end of input, and the interface uses the terminal.
    launch "</dev/null"
    expect_main_screen
    keys C-c
    wait_for '^STATUS=[0-9]+' 30 E
    screen | grep -qx "STATUS=0" || fail "the process did not end with status 0"
    # The prompt's line was ended by the tool: the status stands on a line of its own after it.
    screen | grep -A1 -x "PRESS ENTER TO CONTINUE" | grep -qx "STATUS=0" ||
      fail "the prompt's line was not ended"
    wait_for 'e2e$'
    cmp -s "$work/modes.before" "$work/modes.after" || fail "terminal modes differ: $(diff "$work/modes.before" "$work/modes.after")"

    keys -l "clear"
    keys Enter
    wait_gone "STATUS=0"
    launch ">out.txt </dev/null"
    expect_main_screen
    keys C-c
    wait_for '^STATUS=[0-9]+' 30 E
    screen | grep -qx "STATUS=0" || fail "the process did not end with status 0"
    [[ "$(cat "$work/out.txt")" == $'Edition was not set\nPRESS ENTER TO CONTINUE' && "$(tail -c1 "$work/out.txt" | od -An -c | tr -d ' ')" == '\n' ]] ||
      fail "standard output holds \"$(cat "$work/out.txt")\""
    ;;

  typeahead)
    start_large_deployment
    screen | grep -qE "│ *[0-9]+% *│" || fail "the progress pop-up shows no share done"
    screen | grep -qE "│ *[0-9] of 3 files *│" || fail "the progress pop-up shows no file count"
    keys -l 'echo LEAKED-$((6*7))'
    keys Enter
    # Typed while the copy ran: the pop-up was still up once the keys were in the terminal's queue.
    screen | grep -qF "Copying big.bin" || fail "the copy ended before the keys were typed; the test proves nothing"
    wait_for '^STATUS=[0-9]+' 60 E
    screen | grep -qx "STATUS=0" || fail "the process did not end with status 0"
    wait_for 'e2e$'
    keys -l "echo shell-is-idle"
    keys Enter
    wait_for "^shell-is-idle" 30 E
    ! screen | grep -qF "LEAKED-42" || fail "the keys typed during the copy ran in the shell"
    [[ -f "$work/app/big.bin" && -f "$work/app/kvn_my.dll" ]] || fail "the payload is not in the target folder"
    cmp -s "$work/modes.before" "$work/modes.after" || fail "terminal modes differ: $(diff "$work/modes.before" "$work/modes.after")"
    ;;

  interrupt)
    echo "the application's own driver" >"$work/app/kvn_my.dll"
    start_large_deployment
    keys C-c
    wait_for '^STATUS=[0-9]+' 60 E
    # The shell's screen back whole, and below it one line that says what became of the target.
    printf '%s\n' "$shell_screen" "deployment stopped, the target is as it was" "STATUS=130" 'e2e$' >"$work/expected"
    wait_for_screen "$work/expected"
    [[ "$(cat "$work/app/kvn_my.dll")" == "the application's own driver" ]] || fail "the target was not put back"
    [[ -z "$(ls -A "$work/app" | grep -v '^kvn_my.dll$')" ]] || fail "the target holds more than before: $(ls -A "$work/app")"
    ! screen | grep -qF "KEYBINDINGS" || fail "the interface is still on the screen"
    [[ ! -e "$work/tool/kvn_deployment.log" ]] || fail "an interrupted deployment was logged"
    wait_for_file "$work/modes.after"
    cmp -s "$work/modes.before" "$work/modes.after" || fail "terminal modes differ: $(diff "$work/modes.before" "$work/modes.after")"
    ;;

  *)
    echo "unknown scenario: $scenario" >&2
    exit 2
    ;;
esac
echo "PASS ($scenario)"
