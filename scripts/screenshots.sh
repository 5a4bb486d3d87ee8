#!/usr/bin/env bash
# Makes the README's pictures of the interface in a real terminal: xterm (the 256-colour palette,
# DejaVu Sans Mono) on a virtual X display (Xvfb), showing the tool through tmux with its status
# line off; tmux's send-keys types, and a picture is taken of the xterm window once tmux shows the
# wanted screen and the window has stood still. Run it again after a change of the interface and
# look at the pictures before committing them.
#   docs/main.png     the main screen with the edition chosen and a target folder set
#   docs/browser.png  the path browser over it, a folder listed
# Needs (Debian): xvfb xterm tmux imagemagick x11-utils fonts-dejavu-core.
# Usage: scripts/screenshots.sh [executable]   (default: the debug build's, built when missing)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
exe="${1:-$root/build/debug/stage/kvn_my.deployment.x64}"
for tool in Xvfb xterm tmux import xwininfo; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (xvfb xterm tmux imagemagick x11-utils)" >&2; exit 1; }
done
if [[ ! -x "$exe" ]]; then
  cmake --preset debug >/dev/null && cmake --build --preset debug --target kvn_deployment kvn_stage
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/kvn_screenshots.XXXXXX")"
socket="kvn-screenshots-$$"
xvfb_pid=""
xterm_pid=""
cleanup() {
  [[ -n "$xterm_pid" ]] && kill "$xterm_pid" 2>/dev/null
  tmux -L "$socket" kill-server 2>/dev/null
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The tool beside a small payload, and a target folder "app" with two folders in it.
mkdir -p "$work/tool/files/x64/unicode/lib" "$work/app/alpha" "$work/app/beta"
cp "$exe" "$work/tool/kvn_my.deployment.x64"
echo "sample driver" >"$work/tool/files/x64/unicode/kvn_my.dll"
echo "sample notes" >"$work/tool/files/x64/unicode/lib/readme.txt"

tmux -L "$socket" -f /dev/null new-session -d -s shot -x 80 -y 25 \
  "cd '$work' && env -u NO_COLOR -u DISPLAY -u WAYLAND_DISPLAY tool/kvn_my.deployment.x64; sleep 600"
tmux -L "$socket" set-option -g status off >/dev/null
pane() { tmux -L "$socket" capture-pane -p -t shot; }
keys() { tmux -L "$socket" send-keys -t shot "$@"; }
wait_for() {
  local deadline=$((SECONDS + 30))
  until pane | grep -qF -- "$1"; do
    ((SECONDS < deadline)) || { echo "waited for \"$1\"" >&2; pane >&2; exit 1; }
    sleep 0.1
  done
}

# A display of its own; xterm attaches to the tmux session and so becomes its terminal.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
deadline=$((SECONDS + 30))
until [[ -s "$work/display" ]]; do  # its number, written once the display is up
  ((SECONDS < deadline)) || { echo "Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
export DISPLAY=":$(head -n1 "$work/display")"
xterm -T kvn-screenshot -tn xterm-256color -geometry 80x25+0+0 -fa "DejaVu Sans Mono" -fs 11 \
  -bg black -fg white -b 8 -bw 0 +sb -xrm "XTerm*allowTitleOps: false" -xrm "XTerm*forceBoxChars: true" \
  -e tmux -L "$socket" attach -t shot &
xterm_pid=$!

deadline=$((SECONDS + 30))
until window="$(xwininfo -name kvn-screenshot 2>/dev/null | awk '/Window id:/ { print $4 }')" && [[ -n "$window" ]]; do
  ((SECONDS < deadline)) || { echo "xterm did not come up" >&2; exit 1; }
  sleep 0.1
done

# The window once the screen tmux shows is the wanted one and two pictures in a row agree.
shoot() {
  local out="$1" deadline=$((SECONDS + 30))
  import -display "$DISPLAY" -window "$window" "$work/previous.png"
  while :; do
    sleep 0.3
    import -display "$DISPLAY" -window "$window" "$work/current.png"
    cmp -s "$work/previous.png" "$work/current.png" && break
    ((SECONDS < deadline)) || { echo "the window did not stand still" >&2; exit 1; }
    mv "$work/current.png" "$work/previous.png"
  done
  convert "$work/current.png" -strip -define png:compression-level=9 "$out"
  echo "wrote $out ($(stat -c %s "$out") bytes)"
}

wait_for "PRESS ENTER TO CONTINUE"
keys Enter
wait_for "DEPLOYMENT DETAILS"
keys Enter Down Enter  # the edition list, Unicode
wait_for "Edition: unicode"
keys Down Enter  # Target Path: the browser
wait_for "Confirm     Cancel     Reset"
keys Tab
keys -l "app"
keys Enter Tab Enter  # listed, then Confirm
wait_for "Target Path: app"
shoot "$root/docs/main.png"

keys Enter  # the browser again, from the Target Path button
wait_for "Confirm     Cancel     Reset"
keys Tab
keys -l "app"
keys Enter
wait_for "beta"
shoot "$root/docs/browser.png"
keys C-c
