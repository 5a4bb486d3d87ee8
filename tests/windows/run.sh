#!/usr/bin/env bash
# The Windows leg of the team's tests. Builds the `windows` preset (mingw-w64, one static .exe) and
# runs its tests under Wine: the unit tests, and the command-line table of tests/e2e against the .exe
# (with a drive letter mapped to a scratch folder for the Windows target forms). Then the cases that
# need Wine's own set-up: the read-only cases (as an unprivileged user when run as root, since Wine as
# root writes read-only files), the version record and manifest read back with the mingw binutils,
# and the interface in a console that Wine provides inside tmux: every screen compared whole with the
# Linux build's (screens.sh), Ctrl+C, and a deployment stopped from outside (interrupt.sh).
#
# Needs: cmake, ninja, g++-mingw-w64-x86-64-posix, binutils-mingw-w64-x86-64, googletest (sources
# in /usr/src/googletest), wine, wine64, tmux. Runs with no terminal and no standard input; every
# Wine process lives in a throwaway prefix under a temporary folder, removed at the end.
# Prints one summary line and exits non-zero when anything failed.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$root/build/windows"
jobs="$(nproc)"

work="$(mktemp -d /tmp/kvn-windows.XXXXXX)"
chmod 755 "$work"  # the unprivileged user below reaches its own folder through it
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
tmux_socket="kvn-windows-$$"
guest=""  # the unprivileged user made for the read-only cases, if any

cleanup() {
  tmux -L "$tmux_socket" kill-server >/dev/null 2>&1
  wineserver -k >/dev/null 2>&1
  if [[ -n "$guest" ]]; then
    runuser -u "$guest" -- env WINEPREFIX="$work/guest/prefix" wineserver -k >/dev/null 2>&1
    userdel "$guest" >/dev/null 2>&1
  fi
  mountpoint -q "$work/small-drive" 2>/dev/null && umount "$work/small-drive"
  rm -rf "$work"
}
trap cleanup EXIT

passed=0
failed=()
skipped=()
pass() { passed=$((passed + 1)); echo "  ok    $1"; }
fail() { failed+=("$1"); echo "  FAIL  $1${2:+: $2}"; }
skip() { skipped+=("$1"); echo "  skip  $1: $2"; }
# check NAME COMMAND...: passes when the command succeeds.
check() {
  local name="$1"
  shift
  if "$@"; then pass "$name"; else fail "$name"; fi
}
summary() {
  echo "windows: ${passed} passed, ${#failed[@]} failed, ${#skipped[@]} skipped${failed:+ (failed: ${failed[*]})}"
  ((${#failed[@]} == 0))
}

echo "== Windows build (mingw-w64)"
if ! cmake --preset windows -S "$root" >"$work/configure.log" 2>&1 ||
  ! cmake --build "$build" -j "$jobs" >"$work/build.log" 2>&1; then
  tail -n 40 "$work/configure.log" "$work/build.log" 2>/dev/null
  fail "build"
  summary
  exit 1
fi
pass "build"
wine wineboot --init >/dev/null 2>&1
wineserver -w
# Keep one Wine server up for the whole leg: Wine processes started at the same moment (ctest -j) can
# otherwise race to start it, and one of them then fails at once or hangs before running any test.
wineserver -p
wine cmd /c exit >/dev/null 2>&1
drive_c="$WINEPREFIX/drive_c"

# A drive letter for the Windows target cases, mapped to a scratch folder of this run: the prefix's
# own Z: is the host's root, which a test must never write to.
mkdir -p "$work/scratch-drive"
ln -s "$work/scratch-drive" "$WINEPREFIX/dosdevices/k:"
export KVN_SCRATCH_DRIVE=K:

echo "== unit tests and the command-line table under Wine"
if ctest --test-dir "$build" -j "$jobs" --timeout 120 --output-on-failure >"$work/ctest.log" 2>&1; then
  pass "unit tests ($(grep -o '[0-9]* tests failed out of [0-9]*\|100% tests passed.*' "$work/ctest.log" | tail -n 1))"
else
  # What the failing tests printed, then the list of them.
  grep -B60 -E '\*\*\*(Failed|Exception)|Failed +[0-9.]+ sec' "$work/ctest.log" | grep -v '^ *Start ' | tail -n 150
  sed -n '/The following tests FAILED/,$p' "$work/ctest.log"
  fail "unit tests" "$(grep -o '[0-9]* tests failed out of [0-9]*' "$work/ctest.log")"
fi

# --- a full disk --------------------------------------------------------------------------------
# The log entry cut short by a full disk is removed: a drive letter mapped to a small file system of
# its own (root only), so nothing else runs out of room.
small_drive="$work/small-drive"
mkdir -p "$small_drive"
if [[ "$(id -u)" == 0 ]] && mount -t tmpfs -o size=8k tmpfs "$small_drive" 2>/dev/null; then
  ln -s "$small_drive" "$WINEPREFIX/dosdevices/s:"
  KVN_SMALL_DRIVE=S: wine "$build/tests/windows/platform_windows_tests.exe" \
    --gtest_filter=WindowsTextFile.AnEntryCutShortByAFullDiskIsRemoved </dev/null >"$work/full-disk" 2>&1
  check "full disk: a log entry cut short is removed" grep -q '^\[  PASSED  \] 1 test' "$work/full-disk"
  grep -q '^\[  PASSED  \] 1 test' "$work/full-disk" || tail -n 20 "$work/full-disk"
  rm -f "$WINEPREFIX/dosdevices/s:"
  umount "$small_drive"
else
  skip "full disk" "only root mounts a small file system"
fi

# --- the tool as a black box ---------------------------------------------------------------------
# The command-line table (tests/e2e/command_line_e2e_test.cpp) ran against the .exe with the unit
# tests above; what stays here needs Wine's set-up: the read-only cases, the resources, the console.
stage() {  # a fresh copy of the tool beside its payload in C:\<name>, no logs yet
  rm -rf "${drive_c:?}/$1"
  cp -r "$build/stage" "$drive_c/$1"
  rm -f "$drive_c/$1/kvn_deployment.log" "$drive_c/$1/kvn_debug.log"
}

# --- read-only files ------------------------------------------------------------------------------
# A read-only payload file gives a read-only copy, so the next deployment into that target fails
# on it: the failure is reported, nothing is logged, and the target stays as it was (entries sorted
# before it and after it alike).
readonly_case() {  # readonly_case PREFIX OWNER RUNNER...: OWNER (may be empty) gets the files
  local base="$1/drive_c" owner="$2"
  shift 2
  rm -rf "$base/ro-tool" "$base/ro-app"
  cp -r "$build/stage" "$base/ro-tool"
  rm -f "$base/ro-tool/kvn_deployment.log" "$base/ro-tool/kvn_debug.log"
  cp "$build/tests/windows/platform_windows_tests.exe" "$build/tests/windows/hold_file.exe" "$base/ro-tool/"
  mkdir -p "$base/ro-app"
  [[ -n "$owner" ]] && chown -R "$owner" "$base/ro-tool" "$base/ro-app"
  local ro_payload="$base/ro-tool/files/x64/unicode"
  "$@" wine attrib +r 'C:\ro-tool\files\x64\unicode\kvn_my.ini' >/dev/null 2>&1
  "$@" wine 'C:\ro-tool\kvn_my.deployment.x64.exe' -edition unicode -target 'C:\ro-app' </dev/null >/dev/null 2>&1
  local first=$?
  echo "changed" >>"$ro_payload/kvn_my.dll"      # sorted before kvn_my.ini
  echo "changed" >>"$ro_payload/kvn_my_res.dll"  # sorted after it
  "$@" wine 'C:\ro-tool\kvn_my.deployment.x64.exe' -edition unicode -target 'C:\ro-app' </dev/null \
    >"$work/ro-out" 2>"$work/ro-err"
  local second=$?
  check "read-only: first deployment succeeds" test "$first" -eq 0
  check "read-only: the copy is read-only" test -z "$(stat -c %A "$base/ro-app/kvn_my.ini" | tr -d -c w)"
  check "read-only: the next deployment fails (status 3)" test "$second" -eq 3
  check "read-only: the error names the file" grep -qF 'ro-app\kvn_my.ini' "$work/ro-err"
  check "read-only: entries before it not changed" test -z "$(grep -l changed "$base/ro-app/kvn_my.dll")"
  check "read-only: entries after it not changed" test -z "$(grep -l changed "$base/ro-app/kvn_my_res.dll")"
  check "read-only: no temporary file left" test -z "$(find "$base/ro-app" -name '.kvn-tmp-*')"
  check "read-only: one log entry only" test "$(grep -c 'NEW DEPLOY' "$base/ro-tool/kvn_deployment.log")" -eq 1
  # The platform's Windows tests again, now where read-only files are refused.
  "$@" wine 'C:\ro-tool\platform_windows_tests.exe' </dev/null >"$work/ro-tests" 2>&1
  check "read-only: unit tests pass" test "$(grep -c '^\[  FAILED  \]' "$work/ro-tests")" -eq 0
  local case
  for case in RefusesAReadOnlyDestination ARunThatDiesAfterAnyStepIsRecoveredByTheNext ARunWhoseStepFailsUndoesItself; do
    check "read-only: unit tests ran $case" grep -q "^\[       OK \] WindowsTreeCopy.$case " "$work/ro-tests"
  done
}

echo "== read-only cases"
if [[ $(id -u) -ne 0 ]]; then
  readonly_case "$WINEPREFIX" "" env
elif command -v useradd >/dev/null && command -v runuser >/dev/null &&
  useradd --no-create-home --home-dir "$work/guest" --shell /usr/sbin/nologin "kvnwine$$" >/dev/null 2>&1; then
  guest="kvnwine$$"
  mkdir -p "$work/guest"
  chown "$guest" "$work/guest"
  as_guest=(runuser -u "$guest" -- env HOME="$work/guest" WINEPREFIX="$work/guest/prefix" WINEDEBUG=-all
    WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8)
  "${as_guest[@]}" wine wineboot --init >/dev/null 2>&1
  "${as_guest[@]}" wineserver -w
  readonly_case "$work/guest/prefix" "$guest" "${as_guest[@]}"
else
  skip "read-only cases" "no unprivileged user could be made, and Wine as root writes read-only files"
fi

# --- the file-system steps under Wine's own conditions --------------------------------------------
# What the unit tests cannot set up from inside Wine. A deployment held at a step by held_deployment.exe
# and ended with the whole Wine server (wineserver -k, the hardest kill there is): the next run goes
# ahead at once, rolls the killed one back from its journal, says so, and deploys into the drive-letter
# target. And leftovers no journal names, holding Unix links to folders elsewhere (Wine shows them as
# links, but opens what they name): they are left alone, and what a link names is never touched.
held_kill_case() {
  stage fs-tool
  local app="$drive_c/fs-app"
  rm -rf "$app"
  mkdir -p "$app"
  echo "old driver" >"$app/kvn_my.dll"
  rm -f "$work/held-in" "$work/held-out"
  mkfifo "$work/held-in" "$work/held-out"
  wine "$build/tests/windows/held_deployment.exe" ReplaceFile 1 'C:\fs-tool\kvn_my.deployment.x64.exe' 'C:\fs-app' \
    <"$work/held-in" >"$work/held-out" 2>&1 &
  local helper=$! line="" said=""
  exec {hold_in}>"$work/held-in" {hold_out}<"$work/held-out"
  while [[ "$line" != held ]] && IFS= read -r -t 60 -u "$hold_out" line; do said+="$line"$'\n'; done
  check "killed run: the helper stands at the step" test "$line" = held
  [[ "$line" == held ]] || echo "$said"
  check "killed run: it has staged its files" test -n "$(find "$app" -name '.kvn-tmp-*')"
  wineserver -k
  wait "$helper"
  exec {hold_in}>&- {hold_out}<&-
  wineserver -p >/dev/null 2>&1  # the one server for the rest of the leg, as at the start
  local status=0
  (cd "$drive_c/fs-tool" && wine kvn_my.deployment.x64.exe -edition unicode -target 'C:\fs-app' </dev/null \
    >"$work/fs-out" 2>"$work/fs-err") || status=$?
  check "killed run: the next one deploys (status 0)" test "$status" -eq 0
  check "killed run: the next one says it rolled the killed one back" \
    grep -qxF 'an interrupted deployment into C:\fs-app was rolled back' "$work/fs-err"
  check "killed run: the driver is the payload's" cmp -s "$app/kvn_my.dll" "$drive_c/fs-tool/files/x64/unicode/kvn_my.dll"
  check "killed run: no temporary, kept original or journal left" test -z "$(find "$app" -name '.kvn-*')"
  check "killed run: one log entry" test "$(grep -c 'NEW DEPLOY' "$drive_c/fs-tool/kvn_deployment.log")" -eq 1
}

leftover_links_case() {
  local app="$drive_c/fs-app"
  rm -rf "$drive_c/elsewhere"
  mkdir -p "$drive_c/elsewhere/empty" "$drive_c/elsewhere/full" "$app/.kvn-tmp-999999-0/sub"
  echo "keep" >"$drive_c/elsewhere/full/keep.txt"
  echo "stale" >"$app/.kvn-tmp-999999-0/sub/stale.txt"
  ln -s "$drive_c/elsewhere/empty" "$app/.kvn-tmp-999999-0/link"
  ln -s "$drive_c/elsewhere/full" "$app/.kvn-tmp-999999-1"
  local status=0
  (cd "$drive_c/fs-tool" && wine kvn_my.deployment.x64.exe -edition unicode -target 'C:\fs-app' </dev/null \
    >/dev/null 2>"$work/fs-err") || status=$?
  check "leftover links: the deployment succeeds" test "$status" -eq 0
  check "leftover links: what a link names stays, an empty folder too" \
    test -d "$drive_c/elsewhere/empty" -a -f "$drive_c/elsewhere/full/keep.txt"
  check "leftover links: what no journal names is left alone" test -f "$app/.kvn-tmp-999999-0/sub/stale.txt"
}

echo "== the file-system steps: a killed run, leftover links"
held_kill_case
leftover_links_case

# --- resources -------------------------------------------------------------------------------------
echo "== resources"
exe="$build/stage/kvn_my.deployment.x64.exe"
x86_64-w64-mingw32-windres -i "$exe" -O rc >"$work/resources.rc" 2>&1
resource() { check "resource: $1" grep -qF "$1" "$work/resources.rc"; }
resource 'FILEVERSION 17, 2, 10434, 0'
resource 'PRODUCTVERSION 17, 2, 10434, 0'
resource 'VALUE "FileDescription", "Korvane Deployment Tool"'
resource 'VALUE "FileVersion", "17.2.10434.0"'
resource 'VALUE "ProductVersion", "17.2.10434.0"'
resource 'VALUE "InternalName", "kvn_my.deployment.x64.exe"'
resource 'VALUE "OriginalFilename", "kvn_my.deployment.x64.exe"'
resource 'VALUE "ProductName", "KORVANE"'
resource '<description>Korvane Deployment Tool</description>'
resource '<requestedExecutionLevel level=""highestAvailable"" uiAccess=""false""/>'
resource '>UTF-8</activeCodePage>'
resource '<supportedOS Id=""{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}""/>'
x86_64-w64-mingw32-objdump -p "$exe" >"$work/headers.txt"
check "console subsystem" grep -q 'Subsystem.*(Windows CUI)' "$work/headers.txt"
check "no DLLs but the system's" test -z "$(grep 'DLL Name:' "$work/headers.txt" |
  grep -viE 'DLL Name: (KERNEL32|msvcrt|SHELL32|USER32|ADVAPI32)\.dll')"

# --- the interface in Wine's console inside tmux -------------------------------------------------
echo "== the interface under Wine in tmux"
check "interface: every screen, whole, as the Linux build draws it" bash "$root/tests/windows/screens.sh" check "$build/stage/kvn_my.deployment.x64.exe"

# Ctrl+C ends the interface, with a dialog open, with status 0.
pane() { tmux -L "$tmux_socket" capture-pane -p -t kvn 2>/dev/null; }
wait_for() {  # wait_for TEXT [SECONDS]: until the pane shows TEXT
  local deadline=$((SECONDS + ${2:-30}))
  while ((SECONDS < deadline)); do
    pane | grep -qF -- "$1" && return 0
    sleep 0.3
  done
  return 1
}
keys() { tmux -L "$tmux_socket" send-keys -t kvn "$@"; }
wait_until_raw() {
  for _ in $(seq 150); do
    stty -a <"$(tmux -L "$tmux_socket" display -p -t kvn '#{pane_tty}')" | grep -q -- "-icanon" && return
    sleep 0.2
  done
}
stage tool
tmux -L "$tmux_socket" new-session -d -s kvn -x 100 -y 30 \
  "cd '$drive_c/tool' && wine kvn_my.deployment.x64.exe; echo \"exit status \$?\"; sleep 600"
wait_for "PRESS ENTER TO CONTINUE"
# Wine's console reads the terminal raw once it waits for the line; an Enter before is a line feed.
wait_until_raw
keys Enter F1
wait_for "WARNING!"
keys C-c
check "interface: Ctrl+C ends it with status 0" wait_for "exit status 0" 20

# A deployment from the interface stopped by Ctrl+C, or cut off by the terminal's end.
check "interface: a deployment stopped by Ctrl+C or by the terminal's end" bash "$root/tests/windows/interrupt.sh" "$build"

summary
