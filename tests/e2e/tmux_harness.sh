# Shared by the interface's end-to-end scripts (sourced, not run): the tool staged beside its own
# payload in a temporary folder, a shell in a tmux server of its own at 80x25, and the ways to
# drive and read it. Everything is removed again when the script exits.
#   harness_start <executable> <name> [env assignments or -u NAME for the shell]
# sets $work (the folder: tool/ with the payload, app/ an empty target) and $session.

harness_start() {
  local exe="$1" name="$2"
  shift 2
  command -v tmux >/dev/null || { echo "SKIP: tmux is not installed"; exit 77; }
  work="$(mktemp -d "${TMPDIR:-/tmp}/kvn_${name}.XXXXXX")"
  harness_socket="kvn_${name}_$$"
  harness_name="$name"
  trap harness_cleanup EXIT

  mkdir -p "$work/tool/files/x64/unicode/lib" "$work/app"
  cp "$exe" "$work/tool/kvn_my.deployment.x64"
  echo "sample driver, not a real library" >"$work/tool/files/x64/unicode/kvn_my.dll"
  echo "sample notes" >"$work/tool/files/x64/unicode/lib/readme.txt"

  session="$harness_socket:0"
  tmux -L "$harness_socket" -f /dev/null new-session -d -x 80 -y 25 -s "$harness_socket" \
    "env -u NO_COLOR $* PS1='e2e$ ' sh"
  tmux -L "$harness_socket" set-option -g status off >/dev/null
}

harness_cleanup() {
  tmux -L "$harness_socket" kill-server 2>/dev/null || true
  rm -rf "$work"
}

tmux_command() { tmux -L "$harness_socket" "$@"; }
screen() { tmux -L "$harness_socket" capture-pane -p -t "$session"; }
keys() { tmux -L "$harness_socket" send-keys -t "$session" "$@"; }
fail() {
  echo "FAIL ($harness_name): $*"
  echo "---- screen ----"
  screen || true
  exit 1
}

# Rows without their trailing blanks, and without the empty rows at the end.
trimmed() { sed 's/ *$//' | awk '{ row[NR] = $0 } NF { last = NR } END { for (i = 1; i <= last; i++) print row[i] }'; }

# Waits until the whole screen (trailing blanks and empty rows at the end aside) is the expected
# one, a file.
wait_for_screen() {
  local expected="$1" deadline=$((SECONDS + ${2:-30}))
  until diff <(screen | trimmed) <(trimmed <"$expected") >/dev/null; do
    ((SECONDS < deadline)) || fail "the screen differs from the expected one: $(diff <(screen | trimmed) <(trimmed <"$expected"))"
    sleep 0.1
  done
}

# Waits until the file exists and is not empty.
wait_for_file() {
  local deadline=$((SECONDS + 30))
  until [[ -s "$1" ]]; do
    ((SECONDS < deadline)) || fail "waited for $1"
    sleep 0.1
  done
}

# The screen with its colours and attributes as escape sequences, as tmux keeps it.
screen_with_colours() { tmux -L "$harness_socket" capture-pane -e -p -t "$session"; }

# Waits until the screen with its colours is exactly the expected text.
wait_for_colours() {
  local expected="$1" deadline=$((SECONDS + ${2:-30}))
  until [[ "$(screen_with_colours)" == "$expected" ]]; do
    ((SECONDS < deadline)) || fail "the screen's colours differ: $(diff <(screen_with_colours | cat -v) <(cat -v <<<"$expected"))"
    sleep 0.1
  done
}

# Polls the screen until it shows the text (a fixed text; "E" as third argument: a regular
# expression), or fails after the deadline in seconds.
wait_for() {
  local text="$1" deadline=$((SECONDS + ${2:-30}))
  until screen | grep -q"${3:-F}" -- "$text"; do
    ((SECONDS < deadline)) || fail "waited for \"$text\""
    sleep 0.1
  done
}
wait_gone() {
  local text="$1" deadline=$((SECONDS + ${2:-30}))
  while screen | grep -qF -- "$text"; do
    ((SECONDS < deadline)) || fail "waited for \"$text\" to go"
    sleep 0.1
  done
}

# Starts the tool from the shell, with a marker line before it that must be back afterwards, and
# waits for the main screen.
start_tool() {
  wait_for 'e2e$'
  keys -l "cd '$work' && echo shell-before-the-tool && stty -a >modes.before && tool/kvn_my.deployment.x64; echo \"STATUS=\$?\"; stty -a >modes.after"
  keys Enter
  wait_for "PRESS ENTER TO CONTINUE"
  keys Enter
  wait_for "DEPLOYMENT DETAILS"
}

# From the main screen as started: Unicode chosen in the drop-down, then the browser opened from
# "Target Path" (the next element), the folder typed into its path field, Enter, Confirm. The
# record is then complete, so Deploy would deploy.
choose_unicode_and_target() {
  keys Enter
  wait_for "Unicode"
  keys Down Enter
  wait_for "Edition: unicode"
  keys Down Enter
  wait_for "Confirm     Cancel     Reset"
  wait_for "System"
  keys Tab
  keys -l "$1"
  keys Enter
  wait_for "Path: $1"
  keys Tab Enter  # the buttons, "Confirm" first
  wait_for "Target Path: $1"
  wait_gone "Confirm     Cancel     Reset"
}

# The tool has ended: status 0, the shell's screen back, terminal modes as before.
expect_clean_end() {
  # A line of its own: the typed command line holds "STATUS=" too.
  wait_for '^STATUS=[0-9]+' 30 E
  screen | grep -qx "STATUS=0" || fail "the process did not end with status 0"
  screen | grep -qF "shell-before-the-tool" || fail "the shell's screen was not restored"
  screen | grep -qF "Edition was not set" || fail "the prompt lines are not back on the shell's screen"
  ! screen | grep -qF "KEYBINDINGS" || fail "the interface is still on the screen"
  wait_for 'e2e$'
  cmp -s "$work/modes.before" "$work/modes.after" || fail "terminal modes differ: $(diff "$work/modes.before" "$work/modes.after")"
}

# From the main screen with the drop-down focused: choose "Unicode".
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

# The main screen right after start-up, as text (rows, trailing blanks ignored).
main_screen_picture() {
  cat <<'EOF'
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
}

# The whole main screen right after start-up, compared row by row once it is drawn whole.
expect_main_screen() {
  main_screen_picture >"$work/main_screen.txt"
  wait_for_screen "$work/main_screen.txt"
}
