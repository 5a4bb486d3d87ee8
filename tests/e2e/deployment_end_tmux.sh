#!/usr/bin/env bash
# How a deployment from the interface ends (tmux, 80x25), one scenario per run, each on a tmux
# server of its own. Whole screens are compared.
#   success  the interface ends; below the shell's screen one line says what was deployed where,
#            how many files, and the log it was recorded in
#   failure  a file stands where the payload has a folder: the error dialog says the target is as it
#            was, names the folder, the cause and what to do; OK, then Quit leave the failure line
#   wait     another process holds the target folder (flock): the waiting pop-up shows its times and
#            its button; Escape, then a click on the button, bring the main screen back with nothing
#            deployed or logged; Quit leaves a line saying so
# Usage: deployment_end_tmux.sh <path of the built executable> <scenario>
set -euo pipefail
export LC_ALL=C.UTF-8  # the pictures are cut by characters, not bytes

source "$(dirname "${BASH_SOURCE[0]}")/tmux_harness.sh"

exe="${1:?usage: $0 <executable> <scenario>}"
scenario="${2:?usage: $0 <executable> <scenario>}"

# A short name: the pictures hold the work folder's path.
harness_start "$exe" "end_${scenario:0:1}" -u DISPLAY -u WAYLAND_DISPLAY -u TMUX

# From the shell to the main screen with Unicode and the target chosen, under a shell that reports
# the tool's status. The shell's rows before the interface land in $shell_screen.
start_with_record() {
  wait_for 'e2e$'
  keys -l "cd '$work' && sh -c 'tool/kvn_my.deployment.x64; echo \"STATUS=\$?\"'"
  keys Enter
  wait_for "PRESS ENTER TO CONTINUE"
  shell_screen="$(screen | trimmed)"
  keys Enter
  expect_main_screen
  choose_unicode
  choose_target "$work/app"
  main_with_record >"$work/main_with_record.txt"
  wait_for_screen "$work/main_with_record.txt"
}

# The main screen with the record complete.
main_with_record() {
  local rows
  mapfile -t rows < <(main_screen_picture)
  rows[10]="│   Edition Unicode          ││Platform: x64                                   │"
  rows[12]="$(printf '%s%-48s│' "│     Target Path            ││" "Edition: unicode")"
  rows[13]="$(printf '%s%-48s│' "│                            ││" "Target Path: $work/app")"
  printf '%s\n' "${rows[@]}"
}

# Prints the picture on stdin with the box given as arguments (its rows) laid over it at column
# $1, row $2.
overlay() {
  local column="$1" top="$2" rows box i
  shift 2
  mapfile -t rows
  box=("$@")
  for i in "${!box[@]}"; do
    local row="${rows[top + i]}"
    rows[top + i]="${row:0:column}${box[i]}${row:column+${#box[i]}}"
  done
  printf '%s\n' "${rows[@]}"
}

# A dialog's row: the text centred in the inner width, inside the border and the margin.
dialog_row() {
  local inner="$1" text="$2"
  local left=$(((inner - ${#text}) / 2))
  printf '│ %*s%s%*s │' "$left" "" "$text" "$((inner - ${#text} - left))" ""
}

# The dialog of the given inner width with the text rows and a button, titled (or not).
dialog_box() {
  local inner="$1" title="$2" button="$3" line rule
  shift 3
  rule="$(printf '─%.0s' $(seq 1 $((inner + 2))))"
  if [[ -n "$title" ]]; then
    local left=$(((inner + 2 - ${#title}) / 2))
    printf '┌%s%s%s┐\n' "${rule:0:left}" "$title" "${rule:0:inner + 2 - ${#title} - left}"
  else
    printf '┌%s┐\n' "$rule"
  fi
  dialog_row "$inner" ""
  echo
  for line in "$@"; do
    dialog_row "$inner" "$line"
    echo
  done
  dialog_row "$inner" ""
  echo
  dialog_row "$inner" "$button"
  echo
  dialog_row "$inner" ""
  echo
  printf '└%s┘\n' "$rule"
}

# A path too long for a line, broken as the dialogs break it: after the last "/" that fits.
wrap_path() {
  local rest="$1" width="$2"
  while ((${#rest} > width)); do
    local head="${rest:0:width}"
    local cut="${head%/*}/"
    [[ "$head" == */* ]] || cut="$head"
    echo "$cut"
    rest="${rest:${#cut}}"
  done
  echo "$rest"
}

# The screen after the tool ended: the shell's rows, the outcome line (as the terminal wraps it),
# the status and the prompt.
expect_end() {
  { printf '%s\n' "$shell_screen"; printf '%s\n' "$1" | fold -w 80; printf '%s\n' "STATUS=0" 'e2e$'; } >"$work/end.txt"
  wait_for_screen "$work/end.txt"
}

deploy() {
  keys Tab Enter  # "Deploy", the actions panel's first button
  wait_for "Cancel"
  keys Enter
}

case "$scenario" in
  success)
    start_with_record
    deploy
    expect_end "deployed unicode into $work/app: 2 files, logged in $work/tool/kvn_deployment.log"
    [[ -f "$work/app/kvn_my.dll" && -f "$work/app/lib/readme.txt" ]] || fail "the payload is not in the target folder"
    grep -qF "Target Path: $work/app" "$work/tool/kvn_deployment.log" || fail "the log holds no entry for the target"
    ;;

  failure)
    echo "the application's own file" >"$work/app/lib"
    start_with_record
    deploy
    mapfile -t folder < <(wrap_path "$work/app/lib" 26)
    # A line broken at a blank keeps the blank in its width, so it is centred with it.
    mapfile -t box < <(dialog_box 26 "" "  OK  " "OOPS!" "The deployment failed; the" "target is as it was." "" \
      "Folder: " "${folder[@]}" "Cause: something else " "stands in its place" "" \
      "Move it out of the way, " "then deploy again.")
    # In the middle of 80 by 25, 30 wide.
    main_with_record | overlay 25 $(((25 - ${#box[@]}) / 2)) "${box[@]}" >"$work/failed.txt"
    wait_for_screen "$work/failed.txt"
    keys Enter
    wait_for_screen "$work/main_with_record.txt"
    [[ "$(cat "$work/app/lib")" == "the application's own file" && "$(ls -A "$work/app")" == lib ]] ||
      fail "the target is not as it was: $(ls -A "$work/app")"
    [[ ! -e "$work/tool/kvn_deployment.log" ]] || fail "a failed deployment was logged"
    keys Tab Left Enter  # "Quit", the actions panel's last button
    expect_end "deployment failed: mkdir $work/app/lib: File exists; the target is as it was"
    ;;

  wait)
    # Another deployment holds the target: this script takes its lock as such a run does.
    exec {held}<"$work/app"
    flock -x "$held"
    start_with_record
    for way in Escape click; do
      deploy
      mapfile -t box < <(dialog_box 26 Deploying "Stop waiting" "Waiting for another " "deployment into this " \
        "folder to finish" "" "waiting 0:ss of 2:00")
      main_with_record | overlay 25 7 "${box[@]}" >"$work/waiting.txt"
      # The seconds waited go on counting; the rest of the screen stays as it is.
      deadline=$((SECONDS + 30))
      until diff <(screen | sed -E 's/waiting 0:[0-9]{2} of 2:00/waiting 0:ss of 2:00/' | trimmed) \
        <(trimmed <"$work/waiting.txt") >/dev/null; do
        ((SECONDS < deadline)) || fail "the waiting pop-up differs: $(diff <(screen) "$work/waiting.txt")"
        sleep 0.1
      done
      wait_for "waiting 0:02 of 2:00"
      if [[ "$way" == Escape ]]; then
        keys Escape
      else
        keys -l $'\e[<0;41;16M\e[<0;41;16m'  # a left click on "Stop waiting" (column 41, row 16 from 1)
      fi
      wait_for_screen "$work/main_with_record.txt"
      [[ -z "$(ls -A "$work/app")" ]] || fail "something was deployed: $(ls -A "$work/app")"
      [[ ! -e "$work/tool/kvn_deployment.log" ]] || fail "a stopped wait was logged"
    done
    exec {held}<&-
    keys Tab Left Enter  # "Quit"
    expect_end "stopped waiting for another deployment; nothing was changed"
    ;;

  *)
    echo "unknown scenario: $scenario" >&2
    exit 2
    ;;
esac
echo "PASS ($scenario)"
