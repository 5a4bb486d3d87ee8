#!/usr/bin/env bash
# A whole deployment done from the interface, in a real terminal (tmux, 80x25): start without
# arguments, Enter at the prompt, choose Unicode, open Target Path, type a folder, Enter, Confirm,
# Deploy, confirm. Then the payload is in the folder, the log holds the entry, the process ended with
# status 0 and the terminal is restored.
# Usage: browser_deploy_tmux.sh <path of the built executable>
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/tmux_harness.sh"

harness_start "${1:?usage: $0 <executable>}" browser_e2e -u DISPLAY -u WAYLAND_DISPLAY
start_tool

choose_unicode_and_target "$work/app"

# Deploy is the first button of the actions panel; the dialog's "Deploy" has the focus.
keys Tab Enter
wait_for "Cancel"
keys Enter
expect_clean_end

[[ -f "$work/app/kvn_my.dll" && -f "$work/app/lib/readme.txt" ]] || fail "the payload is not in the target folder"
grep -qF "NEW DEPLOY" "$work/tool/kvn_deployment.log" || fail "the log holds no deployment entry"
grep -qF "Target Path: $work/app" "$work/tool/kvn_deployment.log" || fail "the log entry does not name the target"
echo "PASS"
