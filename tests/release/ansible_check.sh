#!/usr/bin/env bash
# Runs examples/ansible/deploy.yml with ansible-playbook on three local hosts (ansible_connection
# local, each with its own target and tool folder):
#   1. two good targets and a missing one: the good hosts deploy and report changed, the missing one
#      fails with the tool's own message;
#   2. again without the missing host: the fleet is up to date, changed=0, yet the tool ran;
#   3. after the targets were touched in ways a careless check misses (a permission bit only; a file
#      replaced by a link to other bytes, which the tool writes through) and a payload file was left
#      on a host that the controller's payload no longer holds: changed again, the stale file gone;
#   4. after a payload file changed on the controller: changed, the new bytes deployed.
#
#   tests/release/ansible_check.sh <tool folder: the tool beside files/> <scratch folder>
# Prints each check; exits non-zero when one failed.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$2"
sample="$root/sample/files/x64/unicode"
# A copy of the tool folder: run 3 changes the payload on the controller.
mkdir -p "$work"
cp -a "$1" "$work/controller"
tool_dir="$work/controller"
# The targets exist; the hosts' tool folders do not yet, as on a new host.
mkdir -p "$work"/{target-a,target-b,ansible-tmp}

cat >"$work/inventory.ini" <<EOF
[fleet]
good-a kvn_target=$work/target-a kvn_host_dir=$work/tool-a
good-b kvn_target=$work/target-b kvn_host_dir=$work/tool-b
missing kvn_target=$work/nowhere kvn_host_dir=$work/tool-missing

[fleet:vars]
ansible_connection=local
ansible_python_interpreter=$(command -v python3)
EOF
: >"$work/ansible.cfg"  # no configuration of the machine's or the user's
export ANSIBLE_CONFIG="$work/ansible.cfg" ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0 \
  ANSIBLE_LOCAL_TEMP="$work/ansible-tmp" ANSIBLE_REMOTE_TEMP="$work/ansible-tmp" ANSIBLE_FORCE_COLOR=0

failures=0
ok() { echo "  ok    $1"; }
bad() { failures=$((failures + 1)); echo "  FAIL  $1"; }
expect() {  # expect NAME COMMAND...
  local name="$1"
  shift
  if "$@"; then ok "$name"; else bad "$name"; fi
}

# play N [ansible-playbook options]: runs the playbook into run-N.log and sets `status`.
play() {
  local n="$1"
  shift
  (cd "$work" && ansible-playbook -i inventory.ini "$root/examples/ansible/deploy.yml" \
    -e kvn_tool_dir="$tool_dir" "$@") >"$work/run-$n.log" 2>&1
  status=$?
  log="$work/run-$n.log"
}
# recap HOST CHANGED FAILED: the host's line of the play recap says so.
recap() {
  grep -Eq "^$1 +: ok=[0-9]+ +changed=$2 +unreachable=0 +failed=$3 " "$log"
}
entries() { grep -c 'NEW DEPLOY' "$1" 2>/dev/null; }
show_log_on_failure() {
  if ((failures > $1)); then
    echo "---- $log"
    cat "$log"
  fi
}

echo "-- run 1: two good targets and a missing one"
before=$failures
play 1
expect "ansible-playbook ends with status 2 (a host failed)" test "$status" = 2
expect "good-a: changed=1 failed=0" recap good-a 1 0
expect "good-b: changed=1 failed=0" recap good-b 1 0
expect "missing: changed=0 failed=1" recap missing 0 1
# The tool's own message, exactly, as the task's msg.
message="\"msg\": \"invalid value \\\"$work/nowhere\\\" for flag -target: target path does not exist\""
expect "missing fails with the tool's message" grep -qF -- "fatal: [missing]: FAILED! => {" "$log"
expect "  ... which reads: ${message}" grep -qF -- "$message" "$log"
expect "both targets hold the payload" bash -c "diff -r '$sample' '$work/target-a' && diff -r '$sample' '$work/target-b'"
expect "one log entry beside each good host's tool" test "$(entries "$work/tool-a/kvn_deployment.log")/$(entries "$work/tool-b/kvn_deployment.log")" = 1/1
expect "no log entry for the missing host" test ! -e "$work/tool-missing/kvn_deployment.log"
show_log_on_failure "$before"

echo "-- run 2: the fleet is up to date"
before=$failures
play 2 --limit 'all:!missing'
expect "ansible-playbook ends with status 0" test "$status" = 0
expect "good-a: changed=0" recap good-a 0 0
expect "good-b: changed=0" recap good-b 0 0
expect "the tool ran again on both (a second log entry)" test "$(entries "$work/tool-a/kvn_deployment.log")/$(entries "$work/tool-b/kvn_deployment.log")" = 2/2
show_log_on_failure "$before"

echo "-- run 3: a permission bit, a link to other bytes, a stale payload file"
before=$failures
chmod 600 "$work/target-a/kvn_my.dll"
echo "other bytes" >"$work/elsewhere.ini"
rm "$work/target-b/kvn_my.ini"
ln -s "$work/elsewhere.ini" "$work/target-b/kvn_my.ini"
echo "dropped from the payload" >"$work/tool-b/files/x64/unicode/kvn_old.dll"
play 3 --limit 'all:!missing'
expect "ansible-playbook ends with status 0" test "$status" = 0
expect "good-a (mode only): changed=1" recap good-a 1 0
expect "good-b (content behind a link): changed=1" recap good-b 1 0
expect "good-a's file has its mode back" test "$(stat -c %a "$work/target-a/kvn_my.dll")" = 644
expect "good-b's kvn_my.ini reads the payload's bytes" cmp "$work/target-b/kvn_my.ini" "$sample/kvn_my.ini"
expect "the stale payload file is gone from the host and was not deployed" \
  test ! -e "$work/tool-b/files/x64/unicode/kvn_old.dll" -a ! -e "$work/target-b/kvn_old.dll"
show_log_on_failure "$before"

echo "-- run 4: a payload file changed on the controller"
before=$failures
echo "a new version" >"$tool_dir/files/x64/unicode/kvn_my_res.dll"
play 4 --limit 'all:!missing'
expect "ansible-playbook ends with status 0" test "$status" = 0
expect "good-a: changed=1" recap good-a 1 0
expect "good-b: changed=1" recap good-b 1 0
expect "the new payload file reached both targets" bash -c \
  "cmp '$tool_dir/files/x64/unicode/kvn_my_res.dll' '$work/target-a/kvn_my_res.dll' &&
   cmp '$tool_dir/files/x64/unicode/kvn_my_res.dll' '$work/target-b/kvn_my_res.dll'"
show_log_on_failure "$before"

((failures == 0))
