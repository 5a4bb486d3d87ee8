#!/usr/bin/env bash
# Keys queued faster than the interface handles them, in a real terminal (tmux, 80x25), one
# scenario per run, each on a tmux server of its own:
#   split-f1  a backlog of 4093 keys, then F1 in two writes (ESC O, then P), the first read ending
#             between them: the halves are joined and Help opens, whole and exact
#   burst     100 times (F1 Enter F5 Tab Down Up Tab Right Left) behind a backlog, a read ending
#             inside an F1, with a complete record that Deploy would deploy: nothing deploys,
#             the log is not written, and the keys end where their meaning says
# Every scenario ends with status 0, the shell's own screen back and the terminal modes unchanged.
# Usage: input_backlog_tmux.sh <path of the built executable> <scenario>
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/tmux_harness.sh"

exe="${1:?usage: $0 <executable> <scenario>}"
scenario="${2:?usage: $0 <executable> <scenario>}"

harness_start "$exe" backlog -u DISPLAY -u WAYLAND_DISPLAY

# The tool is stopped while keys are sent, so all of them wait for it when it goes on. The terminal
# takes in at most 4095 bytes for one read; the rest follows once that has been read, so the
# first read ends exactly where the scenario puts the 4095th byte. The shell runs without job
# control, so it keeps waiting for the stopped tool instead of taking the terminal back.
start_tool_without_job_control() {
  keys -l "set +m"
  keys Enter
  start_tool
  tool_pid="$(pgrep -P "$(tmux_command display-message -p -t "$session" '#{pane_pid}')")"
  [[ -n "$tool_pid" ]] || fail "the tool's process was not found"
}

# The keys repeated `count` times, as arguments for one send-keys (so tmux writes them together).
repeated() {
  local count="$1"
  shift
  local i
  for ((i = 0; i < count; i++)); do printf '%s\n' "$@"; done
}

# Help over the main screen; it covers the summary, so the record does not show.
help_screen="$work/help.txt"
cat >"$help_screen" <<'SCREEN'
┌──────────────────────────────────────┐┌KEYBINDINGS───────────────────────────┐
│    ██╗  ██╗ ██████╗ ██████╗ ██╗   ██╗││Enter: Make Selection                 │
│    ██║ ██╔╝██╔═══██╗██╔══██╗██║   ██║││Escape: Go Back                       │
│    █████┌───────────────────────────Help───────────────────────────┐         │
│    ██╔═█│                                                          │         │
│    ██║  │ WARNING!                                                 │         │
│    ╚═╝  │ This deployment tool is for x64 (64 bit) only!           │         │
└─────────│ For x86 (32 bit) deployments please use the x86 (32 bit) │─────────┘
┌CUSTOMIZE│ tool!                                                    │─────────┐
│         │                                                          │         │
│   Editio│ The following two fields are required to deploy the      │         │
│         │ driver:                                                  │         │
│     Targ│                                                          │         │
│         │ Edition                                                  │         │
│         │ Please select which edition of the driver you wish to    │         │
│         │ install. We current support the following:               │         │
│         │     Unicode on x64: Korvane Server 8.0 and later, for    │         │
│         │ 64-bit applications                                      │         │
│         │     Unicode on x86: Korvane Server 8.0 and later, for    │         │
└─────────│                                                          │─────────┘
┌─────────└──────────────────────────────────────────────────────────┘─────────┐
│                                                                              │
│   Deploy     Automate     Help     Log     Quit                              │
│                                                                              │
└──────────────────────────────────────────────────────────────────────────────┘
SCREEN

case "$scenario" in
  split-f1)
    start_tool_without_job_control
    # 4093 Tabs (which move the focus between the two panels and back) and the first half of F1
    # in one write, the last byte of F1 in a write of its own: the first read ends in the middle
    # of F1, and the rest is read only after the backlog has been taken in.
    kill -STOP "$tool_pid"
    mapfile -t backlog < <(repeated 4093 09)
    keys -H "${backlog[@]}" 1b 4f
    keys -H 50
    kill -CONT "$tool_pid"
    wait_for_screen "$help_screen"
    keys Escape
    wait_gone "WARNING!"
    keys C-c
    expect_clean_end
    ;;

  burst)
    # A target with a short name of its own: the Help pop-up then covers all of the summary's
    # "Target Path" line, wherever TMPDIR points.
    target="$(mktemp -d /tmp/kvnb.XXXXXX)"
    trap 'harness_cleanup; rm -rf "$target"' EXIT
    # An earlier deployment's log: F5 then shows it in a pop-up that Tab closes, so each round
    # ends in the actions panel, where a lone Escape would move the focus to Deploy.
    log="$work/tool/kvn_deployment.log"
    printf 'Jan  1 00:00:00 NEW DEPLOY -- an earlier entry\n' >"$log"
    cp "$log" "$work/log.before"
    start_tool_without_job_control
    choose_unicode_and_target "$target"

    # 2944 Tabs (the focus ends where it was) and the burst, 23 bytes a round, in one write: the
    # first read ends after the Escape that starts the 51st round's F1.
    kill -STOP "$tool_pid"
    mapfile -t padding < <(repeated 2944 Tab)
    mapfile -t burst < <(repeated 100 F1 Enter F5 Tab Down Up Tab Right Left)
    keys "${padding[@]}" "${burst[@]}"
    # Handled after all of the burst, which ends in the actions panel: F1 opens Help there.
    keys F1
    kill -CONT "$tool_pid"
    wait_for_screen "$help_screen"
    keys C-c
    expect_clean_end
    [[ -z "$(ls -A "$target")" ]] || fail "something was deployed: $(ls -A "$target")"
    cmp -s "$log" "$work/log.before" || fail "the deployment log was written: $(cat "$log")"
    ;;

  *)
    echo "unknown scenario: $scenario" >&2
    exit 2
    ;;
esac
echo "PASS ($scenario)"
