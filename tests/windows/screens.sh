#!/usr/bin/env bash
# The interface's screens in tmux, compared whole with the pictures in screens.expected: each
# screen of screens.table at each size, its text cell by cell and its colours cell by cell (as the
# 16 console colours, the most a console without virtual-terminal processing shows). The same
# pictures hold for the Linux build in a terminal and for the Windows build in Wine's console, so a
# misplaced cell on either fails.
#
#   screens.sh check <executable>   compares; a .exe runs under Wine (WINEPREFIX as set by the
#                                   caller). Prints one line a screen and a diff for each failure.
#   screens.sh record <executable>  writes screens.expected from a Linux build (then read it over).
#   Names after the executable (check only) pick screens: e.g. "help redirected".
#
# Each screen gets a fresh process in a fresh tmux session, started in a fixture folder: the tool
# beside a small payload and a fixed deployment log, and a target folder "app" with two subfolders.
# The target is typed as a path relative to the fixture, so both platforms show the same text.
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
mode="${1:?usage: $0 check|record <executable>}"
exe="${2:?usage: $0 check|record <executable>}"
picked=" ${*:3} "  # the screens asked for; none: all
wanted() { [[ "$picked" == "  " || "$picked" == *" $1 "* ]]; }
table="$here/screens.table"
expected="$here/screens.expected"
sizes=(80x25 120x30)
command -v tmux >/dev/null || { echo "SKIP: tmux is not installed"; exit 77; }
command -v python3 >/dev/null || { echo "SKIP: python3 is not installed"; exit 77; }

fixture="$(mktemp -d "${TMPDIR:-/tmp}/kvn_screens.XXXXXX")"
socket="kvn-screens-$$"
cleanup() {
  tmux -L "$socket" kill-server >/dev/null 2>&1
  rm -rf "$fixture"
}
trap cleanup EXIT
# One tmux server for every screen, kept alive by a session of its own: killing a screen's session
# then never ends the server, so the next screen's session never meets a server that is still
# exiting on the same socket ("server exited unexpectedly" on a busy machine).
tmux -L "$socket" -f /dev/null new-session -d -s keeper "sleep 86400"
tmux -L "$socket" set-option -g status off >/dev/null
# The clipboard inside tmux: what the program sets through the terminal lands in tmux's buffer.
tmux -L "$socket" set-option -g set-clipboard on >/dev/null

# Beside it a folder whose name is wide characters, for the screens that show such a target.
mkdir -p "$fixture/tool/files/x64/unicode/lib" "$fixture/app/alpha" "$fixture/app/beta" "$fixture/漢字目录"
echo "sample driver" >"$fixture/tool/files/x64/unicode/kvn_my.dll"
echo "sample notes" >"$fixture/tool/files/x64/unicode/lib/readme.txt"
printf '%s\n' "Mar  4 09:15:02" " NEW DEPLOY -- Version: 17 | Edition: unicode | Platform: x64 | Target Path: C:\\App" \
  >"$fixture/tool/kvn_deployment.log"
if [[ "$exe" == *.exe ]]; then
  cp "$exe" "$fixture/tool/kvn_my.deployment.x64.exe"
  # Typed at a command prompt, as a user starts it: the name as invoked is what Automate shows.
  run="wine cmd /c 'tool\\kvn_my.deployment.x64'"
  run_redirected="wine cmd /c 'tool\\kvn_my.deployment.x64 < nul'"
else
  cp "$exe" "$fixture/tool/kvn_my.deployment.x64"
  run="tool/kvn_my.deployment.x64"
  run_redirected="$run </dev/null"
fi

pane() { tmux -L "$socket" capture-pane -p "$@" -t screen; }

# Another deployment into "app", as far as the tool can tell: its lock held by another process from
# before the tool starts (Linux: flock on the folder, as the tool takes it; Windows: the tool's own
# named mutexes, taken by hold_file.exe through the platform's steps), given back by release_hold.
hold_file="${KVN_HOLD_FILE:-$(dirname "$exe")/../tests/windows/hold_file.exe}"
holder=""
take_hold() {
  if [[ "$exe" != *.exe ]]; then
    exec {held}<"$fixture/app"
    flock -x "$held"
    return
  fi
  rm -f "$fixture/hold-in" "$fixture/hold-out"
  mkfifo "$fixture/hold-in" "$fixture/hold-out"
  wine "$hold_file" "$(winepath -w "$fixture/app")" exclusive <"$fixture/hold-in" >"$fixture/hold-out" 2>&1 &
  holder=$!
  exec {hold_in}>"$fixture/hold-in" {hold_out}<"$fixture/hold-out"
  local line=""
  IFS= read -r -t 60 -u "$hold_out" line
  [[ "$line" == "held "* ]]
}
release_hold() {
  if [[ "$exe" != *.exe ]]; then
    exec {held}<&-
    return
  fi
  exec {hold_in}>&- {hold_out}<&-
  wait "$holder"
}

# The screen as text, one row a line, trailing blanks dropped. A zero-width space shows as nothing
# (Wine's console writes one as the right half of a wide character).
# The seconds counter of the waiting pop-up ("waiting 0:07 of 2:00") shows as "waiting m:ss of 2:00":
# only its digits, which go on changing; every other cell is compared as it is.
text_view() { pane | sed -E 's/\xe2\x80\x8b//g; s/ *$//; s/waiting [0-9]:[0-9]{2} of 2:00/waiting m:ss of 2:00/'; }

# The screen's colours: per cell two hex digits, foreground and background as console colours
# (0-15 in the terminal's order). Default colours count as the console's own: light grey on black.
# Other colours map as a 16-colour console shows them: the nearest of the 16 at the classic console
# values (greys to the four greys), and text whose colour would land on its background's takes
# the next nearest.
colour_view() {
  local width="$1"
  pane -e | python3 -c '
import re, sys, unicodedata
width = int(sys.argv[1])
standard = [(0,0,0),(128,0,0),(0,128,0),(128,128,0),(0,0,128),(128,0,128),(0,128,128),(192,192,192),
            (128,128,128),(255,0,0),(0,255,0),(255,255,0),(0,0,255),(255,0,255),(0,255,255),(255,255,255)]
def rgb(colour):
    if colour[0] == "rgb": return colour[1:]
    n = colour[1]
    if n < 16: return standard[n]
    if n >= 232: g = 8 + 10 * (n - 232); return (g, g, g)
    levels = [0, 95, 135, 175, 215, 255]; n -= 16
    return (levels[n // 36], levels[n // 6 % 6], levels[n % 6])
def nearest(colour, excluded=None):
    if colour[0] == "p" and colour[1] < 16 and excluded is None: return colour[1]
    value = rgb(colour)
    candidates = [0, 8, 7, 15] if value[0] == value[1] == value[2] else range(16)
    candidates = [i for i in candidates if i != excluded]
    return min(candidates, key=lambda i: sum((a - b) ** 2 for a, b in zip(standard[i], value)))
def apply(params, state):
    p = [int(x) if x else 0 for x in params.split(";")] if params else [0]
    i = 0
    while i < len(p):
        c = p[i]
        if c == 0: state.update(fg=None, bg=None, reverse=False)
        elif c == 7: state["reverse"] = True
        elif c == 27: state["reverse"] = False
        elif 30 <= c <= 37: state["fg"] = ("p", c - 30)
        elif 90 <= c <= 97: state["fg"] = ("p", c - 90 + 8)
        elif 40 <= c <= 47: state["bg"] = ("p", c - 40)
        elif 100 <= c <= 107: state["bg"] = ("p", c - 100 + 8)
        elif c == 39: state["fg"] = None
        elif c == 49: state["bg"] = None
        elif c in (38, 48):
            key = "fg" if c == 38 else "bg"
            if p[i + 1] == 5: state[key] = ("p", p[i + 2]); i += 2
            elif p[i + 1] == 2: state[key] = ("rgb",) + tuple(p[i + 2:i + 5]); i += 4
        i += 1
def console(state):
    fg = 7 if state["fg"] is None else nearest(state["fg"])
    bg = 0 if state["bg"] is None else nearest(state["bg"])
    own_shade = state["fg"] is not None and (state["fg"][0] == "rgb" or state["fg"][1] >= 16)
    if fg == bg and own_shade and state["fg"] != state["bg"]: fg = nearest(state["fg"], bg)
    return (bg, fg) if state["reverse"] else (fg, bg)
state = dict(fg=None, bg=None, reverse=False)
for line in sys.stdin.read().split("\n")[:-1]:
    cells = []
    for part in re.split(r"(\x1b\[[0-9;]*m)", line):
        if part.startswith("\x1b["):
            apply(part[2:-1], state); continue
        for ch in part:
            if unicodedata.combining(ch) or ch == "\u200b": continue
            cells += ["%x%x" % console(state)] * (2 if unicodedata.east_asian_width(ch) in "WF" else 1)
    cells += ["70"] * (width - len(cells))
    print("".join(cells[:width]))
' "$width"
}

# The expected picture of a screen: the lines after its header in screens.expected.
expected_view() {  # expected_view NAME SIZE text|colours
  awk -v header="=== $1 $2 $3" '$0 == header { on = 1; next } /^=== / { on = 0 } on' "$expected"
}

# Starts the tool at a size, past the prompt, and sends the keys of a screen. With $redirect set,
# the tool's standard input is empty: the prompt then passes by itself.
redirect=""
open_screen() {  # open_screen SIZE KEYS...
  local size="$1" key deadline command="$run"
  shift
  [[ -z "$redirect" ]] || command="$run_redirected"
  tmux -L "$socket" kill-session -t screen >/dev/null 2>&1
  tmux -L "$socket" new-session -d -s screen -x "${size%x*}" -y "${size#*x}" \
    "cd '$fixture' && env -u DISPLAY -u WAYLAND_DISPLAY -u NO_COLOR $command; sleep 600"
  deadline=$((SECONDS + 60))
  if [[ -z "$redirect" ]]; then
    until pane | grep -qF "PRESS ENTER TO CONTINUE"; do
      ((SECONDS < deadline)) || return 1
      sleep 0.2
    done
    # Wine's console switches the terminal to raw input when it reads; an Enter that comes before
    # is made a line feed by the terminal, which the console's line editing does not take as Enter.
    if [[ "$exe" == *.exe ]]; then
      until stty -a <"$(tmux -L "$socket" display -p -t screen '#{pane_tty}')" | grep -q -- "-icanon"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.2
      done
    fi
    tmux -L "$socket" send-keys -t screen Enter
  fi
  until pane | grep -qF "DEPLOYMENT DETAILS"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
  for key in "$@"; do
    tmux -L "$socket" send-keys -t screen "$key"
  done
}

# Compares the pane with a screen's picture, waiting for the state: until both views are the
# expected ones, or the time is up.
compare() {  # compare NAME SIZE LABEL
  local want_text want_colours got_text got_colours deadline width="${2%x*}"
  want_text="$(expected_view "$1" "$2" text)"
  want_colours="$(expected_view "$1" "$2" colours)"
  checked=$((checked + 1))
  if [[ -z "$want_text" ]]; then
    echo "  FAIL  screen $3: no picture in screens.expected"
    failures=$((failures + 1))
    return
  fi
  deadline=$((SECONDS + 30))
  while :; do
    got_text="$(text_view)"
    got_colours="$(colour_view "$width")"
    [[ "$got_text" == "$want_text" && "$got_colours" == "$want_colours" ]] && break
    ((SECONDS < deadline)) || break
    sleep 0.3
  done
  if [[ "$got_text" == "$want_text" && "$got_colours" == "$want_colours" ]]; then
    echo "  ok    screen $3"
  else
    failures=$((failures + 1))
    echo "  FAIL  screen $3"
    diff <(echo "$want_text") <(echo "$got_text") | sed 's/^/        text  /'
    diff <(echo "$want_colours") <(echo "$got_colours") | sed 's/^/        colours  /' | head -n 20
  fi
}

# Recording only: until the picture has stood still for a second.
stand_still() {  # stand_still WIDTH
  local previous="" current
  for _ in $(seq 40); do
    sleep 0.5
    current="$(text_view; colour_view "$1")"
    [[ -n "$previous" && "$current" == "$previous" ]] && return
    previous="$current"
  done
}

# What a held screen must leave: nothing deployed into "app", nothing logged.
log_before="$(cat "$fixture/tool/kvn_deployment.log")"
nothing_changed() {  # nothing_changed LABEL
  local entries
  entries="$(ls -A "$fixture/app" | tr '\n' ' ')"
  if [[ "$entries" == "alpha beta " && "$(cat "$fixture/tool/kvn_deployment.log")" == "$log_before" ]]; then
    echo "  ok    $1: nothing deployed, nothing logged"
    return
  fi
  failures=$((failures + 1))
  echo "  FAIL  $1: something changed (app holds: $entries)"
}

failures=0
checked=0
declare -a recorded=()
declare -A keys_of=()
while read -r -u 3 name keys; do
  [[ -z "$name" || "$name" == \#* ]] && continue
  keys_of[$name]="$keys"
  wanted "$name" || continue
  read -r -a key_list <<<"$keys"
  # "hold": another process holds the target's lock throughout. "=NAME" first: the keys of screen
  # NAME, and its picture waited for (compared too), before the keys after it.
  held_screen=""
  if [[ "${key_list[0]:-}" == hold ]]; then
    held_screen=yes
    key_list=("${key_list[@]:1}")
  fi
  via=""
  then_keys=()
  if [[ "${key_list[0]:-}" == =* ]]; then
    via="${key_list[0]#=}"
    then_keys=("${key_list[@]:1}")
    read -r -a key_list <<<"${keys_of[$via]}"
    [[ "${key_list[0]:-}" == hold ]] && key_list=("${key_list[@]:1}")
  fi
  for size in "${sizes[@]}"; do
    width="${size%x*}"
    if [[ -n "$held_screen" ]] && ! take_hold; then
      echo "  FAIL  screen $name $size: the target's lock could not be held"
      failures=$((failures + 1))
      release_hold
      continue
    fi
    if ! open_screen "$size" "${key_list[@]}"; then
      echo "  FAIL  screen $name $size: the main screen did not come up"
      pane | sed 's/^/        | /'
      failures=$((failures + 1))
    else
      if [[ -n "$via" ]]; then
        if [[ "$mode" == record ]]; then stand_still "$width"; else compare "$via" "$size" "$via $size, on the way to $name"; fi
        for key in "${then_keys[@]}"; do tmux -L "$socket" send-keys -t screen "$key"; done
      fi
      if [[ "$mode" == record ]]; then
        stand_still "$width"
        recorded+=("=== $name $size text" "$(text_view)" "=== $name $size colours" "$(colour_view "$width")")
        echo "  recorded  $name $size"
      else
        compare "$name" "$size" "$name $size"
      fi
    fi
    if [[ -n "$held_screen" ]]; then
      # A wait still shown is left (Escape) before the lock is given back, so the tool never goes on
      # to deploy; then nothing may have changed.
      if pane | grep -qF "Stop waiting"; then
        tmux -L "$socket" send-keys -t screen Escape
        deadline=$((SECONDS + 30))
        while pane | grep -qF "Stop waiting" && ((SECONDS < deadline)); do sleep 0.2; done
      fi
      [[ "$mode" == record ]] || nothing_changed "screen $name $size"
      tmux -L "$socket" kill-session -t screen >/dev/null 2>&1
      release_hold
    fi
  done
done 3<"$table"

if [[ "$mode" == record ]]; then
  {
    echo "# Written by screens.sh record from the Linux build; read over before committing."
    printf '%s\n' "${recorded[@]}"
  } >"$expected"
  exit "$failures"
fi
# Standard input redirected (the console side; a terminal's is the POSIX screen's business): the
# prompt reads its end, and the interface still opens on the console and shows the main screen.
redirect=yes
if [[ "$exe" != *.exe ]] || ! wanted redirected; then
  :
elif open_screen 80x25; then
  compare main 80x25 "main 80x25, standard input redirected"
else
  echo "  FAIL  screen main 80x25, standard input redirected: the main screen did not come up"
  pane | sed 's/^/        | /'
  failures=$((failures + 1))
fi
echo "screens: $checked compared, $failures failed"
((failures == 0))
