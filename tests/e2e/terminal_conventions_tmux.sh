#!/usr/bin/env bash
# What the interface takes from the terminal and how it meets it, in tmux at 80x25, one scenario
# per run, each on a tmux server of its own:
#   paste       a copied line (a folder and its line break) pasted over the confirmation dialog:
#               nothing is deployed, the dialog is still there to cancel, the screen whole after
#   unended     a paste start mark whose end mark never comes, in the browser's path field: the
#               paste ends by itself after a quiet time, its text in the field, and typing works
#   dumb        TERM=dumb: refused before the prompt, status 4 and a message naming TERM, the
#               alternate screen never taken, the terminal's modes as before
#   no-color    NO_COLOR=1: the main screen without any colour, the focused drop-down reversed
#   small       a window smaller than the interface needs shows the notice, keys do nothing there,
#               the screen is whole again at 80x25, and Ctrl+C ends it at the small size
#   prompt      standard output into a file: the prompt still shows on the terminal, and the file
#               keeps it
#   wheel       the mouse wheel over the banner and the key bindings (as the terminal reports it):
#               both stay put
# Usage: terminal_conventions_tmux.sh <path of the built executable> <scenario>
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/tmux_harness.sh"

exe="${1:?usage: $0 <executable> <scenario>}"
scenario="${2:?usage: $0 <executable> <scenario>}"

harness_start "$exe" "conventions_$scenario" -u DISPLAY -u WAYLAND_DISPLAY -u TMUX -u NO_COLOR

# Runs a command line from a cleared shell screen (the command's own line scrolls away with the
# clear, so the screen holds only what it prints).
run_cleared() {
  wait_for 'e2e$'
  keys -l "cd '$work' && stty -a >modes.before && clear && $1; echo \"STATUS=\$?\"; stty -a >modes.after"
  keys Enter
}

expect_modes_unchanged() {
  wait_for_file "$work/modes.after"
  cmp -s "$work/modes.before" "$work/modes.after" || fail "terminal modes differ: $(diff "$work/modes.before" "$work/modes.after")"
}

case "$scenario" in
  paste)
    target="$(mktemp -d /tmp/kvnp.XXXXXX)"  # short: the summary shows it on one line
    trap 'harness_cleanup; rm -rf "$target"' EXIT
    start_tool
    choose_unicode_and_target "$target"
    keys Tab Enter  # "Deploy": the confirmation dialog, its "Deploy" focused
    wait_for "Cancel"
    tmux_command set-buffer -- "$target"$'\n'
    tmux_command paste-buffer -p -t "$session"
    tmux_command set-buffer -- $'\r\n\t'
    tmux_command paste-buffer -p -t "$session"
    # Escape after the pastes: had a paste pressed Enter, the tool would have deployed and ended.
    keys Escape
    wait_gone "Cancel"
    main_screen_picture | sed -e "11s|Edition        |Edition Unicode|" -e "13s|Edition:         |Edition: unicode |" \
      -e "14s|Target Path: $(printf '%*s' ${#target} '')|Target Path: $target|" >"$work/expected.txt"
    wait_for_screen "$work/expected.txt"
    [[ -z "$(ls -A "$target")" ]] || fail "the paste deployed: $(ls -A "$target")"
    [[ ! -e "$work/tool/kvn_deployment.log" ]] || fail "the paste wrote the log"
    keys C-c
    expect_clean_end
    ;;

  unended)
    start_tool
    keys Down Enter  # "Target Path": the browser
    wait_for "Confirm     Cancel     Reset"
    keys Tab
    # The start mark and three letters, then nothing: no end mark ever comes.
    keys -H 1b 5b 32 30 30 7e 61 62 63
    # The paste ends after its quiet time, its text in the field (shown only then); typing goes on.
    wait_for "Path: abc "
    keys -l "def"
    cat >"$work/expected.txt" <<'EOF'
┌──────────────────────────────────────┐┌KEYBINDINGS───────────────────────────┐
│    ██╗  ██╗ ██████╗ ██████╗ ██╗   ██╗││Enter: Make Selection                 │
│    ██║ ██╔╝██╔═══██╗██╔══██╗██║   ██║││Escape: Go Back                       │
│    █████┌Target Path───────────────────────────────────────────────┐         │
│    ██╔═█│┌────────────────────────────────────────────────────────┐│         │
│    ██║  ││                                                        ││         │
│    ╚═╝  ││ System                                                 ││         │
└─────────││ └─/                                                    ││─────────┘
┌CUSTOMIZE││                                                        ││─────────┐
│         ││                                                        ││         │
│   Editio││                                                        ││         │
│         ││                                                        ││         │
│     Targ││                                                        ││         │
│         ││                                                        ││         │
│         ││                                                        ││         │
│         │└────────────────────────────────────────────────────────┘│         │
│         │ Path: abcdef                                             │         │
│         │                                                          │         │
│         │   Confirm     Cancel     Reset                           │         │
└─────────│                                                          │─────────┘
┌─────────└──────────────────────────────────────────────────────────┘─────────┐
│                                                                              │
│   Deploy     Automate     Help     Log     Quit                              │
│                                                                              │
└──────────────────────────────────────────────────────────────────────────────┘
EOF
    wait_for_screen "$work/expected.txt"
    keys C-c
    expect_clean_end
    ;;

  dumb)
    # Refused before the prompt: the user is never asked for an Enter that leads nowhere.
    run_cleared "TERM=dumb tool/kvn_my.deployment.x64"
    printf '%s\n' "Edition was not set" \
      "the interface cannot run: the terminal named by TERM=dumb cannot move the cursor" "STATUS=4" 'e2e$' \
      >"$work/expected.txt"
    wait_for_screen "$work/expected.txt"
    expect_modes_unchanged
    # Nothing was switched: tmux never saw the alternate screen or a mode of the interface.
    [[ "$(tmux_command display-message -p -t "$session" '#{alternate_on}#{mouse_any_flag}#{cursor_flag}')" == 001 ]] ||
      fail "the terminal was touched"
    ;;

  no-color)
    run_cleared "NO_COLOR=1 tool/kvn_my.deployment.x64"
    wait_for "PRESS ENTER TO CONTINUE"
    keys Enter
    expect_main_screen
    # Not one colour; the focused drop-down's field, and only it, in reverse video.
    expected="$(main_screen_picture | sed "11s|^│   Edition           |│   Edition "$'\e'"[7m          "$'\e'"[0m"$'\e'"[39m"$'\e'"[49m|")"
    wait_for_colours "$expected"
    keys C-c
    wait_for '^STATUS=0' 30 E
    expect_modes_unchanged
    ;;

  small)
    start_tool
    expect_main_screen
    tmux_command resize-window -t "$session" -x 40 -y 12
    printf '\n\n\n\n\n%s\n%s\n\n\n\n\n\n' " Please enlarge the window to at least" "   56x20 (it is 40x12). Ctrl+C: Exit" \
      >"$work/notice.txt"
    wait_for_screen "$work/notice.txt"
    keys Enter  # would open the edition list, which cannot be seen: dropped
    tmux_command resize-window -t "$session" -x 80 -y 25
    expect_main_screen  # whole again, the list not opened
    tmux_command resize-window -t "$session" -x 40 -y 12
    wait_for_screen "$work/notice.txt"
    keys C-c
    wait_for '^STATUS=[0-9]+' 30 E
    tmux_command resize-window -t "$session" -x 80 -y 25
    screen | grep -qx "STATUS=0" || fail "the process did not end with status 0"
    wait_for 'e2e$'
    # The modes as before but for the size, which the shell read while the window was small.
    diff <(grep -v '^speed' "$work/modes.before") <(grep -v '^speed' "$work/modes.after") >/dev/null ||
      fail "terminal modes differ: $(diff "$work/modes.before" "$work/modes.after")"
    ;;

  prompt)
    run_cleared "tool/kvn_my.deployment.x64 >out.txt"
    printf '%s\n' "PRESS ENTER TO CONTINUE" >"$work/expected.txt"
    wait_for_screen "$work/expected.txt"
    keys Enter
    expect_main_screen
    keys C-c
    printf '%s\n' "PRESS ENTER TO CONTINUE" "STATUS=0" 'e2e$' >"$work/expected.txt"
    wait_for_screen "$work/expected.txt"
    expect_modes_unchanged
    [[ "$(cat "$work/out.txt")" == $'Edition was not set\nPRESS ENTER TO CONTINUE' ]] ||
      fail "standard output holds \"$(cat "$work/out.txt")\""
    ;;

  wheel)
    start_tool
    expect_main_screen
    # Wheel reports (SGR: button 64 up, 65 down; column;row from 1) over the banner and the key
    # bindings, down, up and twice down each; then F1 and Escape, so the screen is compared only after
    # the reports were handled.
    for at in "10;3" "50;4"; do
      for button in 65 64 65 65; do
        keys -l $'\e'"[<$button;${at}M"
      done
    done
    keys F1
    wait_for "WARNING!"
    keys Escape
    expect_main_screen
    keys C-c
    expect_clean_end
    ;;

  *)
    echo "unknown scenario: $scenario" >&2
    exit 2
    ;;
esac
echo "PASS ($scenario)"
