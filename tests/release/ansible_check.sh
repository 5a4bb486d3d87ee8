#!/usr/bin/env bash
# Runs examples/ansible/deploy.yml with ansible-playbook on local hosts (ansible_connection local,
# each with its own target and tool folder):
#   1. two good targets and a missing one: the good hosts deploy and report changed, and the
#      release version; the missing one fails with the tool's own message;
#   2. again without the missing host: the fleet is up to date, changed=0, yet the tool ran;
#   3. after the targets were touched in ways a careless check misses (a permission bit only; a file
#      replaced by a link to other bytes, which the tool writes through): changed again;
#   4. a new release on the controller (a payload file changed): --check --diff first, which
#      touches nothing on the hosts and names the changed path with its text before and after; then
#      a real run that changes the same paths, keeps the release before, and tells both versions;
#   5. rollback.yml: the release before is current again, its bytes back in the targets;
#   6. host folders that are not the tool's: one holding other files (refused, nothing removed),
#      one under a regular file (a failure, no traceback); a tool warning becomes an Ansible warning;
#   7. three hosts sharing one host folder, three forks: each deploys its own target, one release
#      unpacked;
#   8. another deployment holding a target: the tool gives up waiting (status 5, after its two
#      minutes), the task is retried and then succeeds;
#   9. ansible-doc reads the module's documentation, ansible-lint passes on examples/ansible/.
#
#   tests/release/ansible_check.sh <release archive (.tar.gz, SHA256SUMS beside it)> <scratch folder>
# Prints each check; exits non-zero when one failed.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
here="$root/tests/release"
work="$2"
sample="$root/sample/files/x64/unicode"
mkdir -p "$work/controller" "$work"/{target-a,target-b,ansible-tmp}
# The controller's releases: the one given (with its SHA256SUMS), and a newer one made in run 4.
cp "$1" "$(dirname "$1")/SHA256SUMS" "$work/controller/"
archive="$work/controller/$(basename "$1")"
version="$(tar -xzOf "$archive" --wildcards '*/VERSION')"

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
  ANSIBLE_LOCAL_TEMP="$work/ansible-tmp" ANSIBLE_REMOTE_TEMP="$work/ansible-tmp" ANSIBLE_FORCE_COLOR=0 \
  ANSIBLE_STDOUT_CALLBACK=kvn_results ANSIBLE_CALLBACK_PLUGINS="$here/callback_plugins"

failures=0
ok() { echo "  ok    $1"; }
bad() { failures=$((failures + 1)); echo "  FAIL  $1"; }
expect() {  # expect NAME COMMAND...
  local name="$1"
  shift
  if "$@"; then ok "$name"; else bad "$name"; fi
}

# play N PLAYBOOK INVENTORY [ansible-playbook options]: runs a playbook of examples/ansible into
# run-N.json (what the kvn_results callback prints) and run-N.err, and sets `status` and `log`.
play() {
  local n="$1" playbook="$2" inventory="$3"
  shift 3
  (cd "$work" && ansible-playbook -i "$inventory" "$root/examples/ansible/$playbook" \
    -e kvn_archive="$archive" "$@") >"$work/run-$n.json" 2>"$work/run-$n.err"
  status=$?
  log="$work/run-$n.json"
}
deploy_play() { play "$1" deploy.yml inventory.ini "${@:2}"; }
# recap HOST CHANGED FAILED: the host's line of the play recap says so.
recap() { test "$(python3 "$here/play_result.py" "$log" recap "$1")" = "changed=$2 failed=$3"; }
# field HOST FIELD [TASK]: a field of the host's result of a task (the deployment by default).
field() { python3 "$here/play_result.py" "$log" field "$1" "${3:-Deploy into the target folder}" "$2"; }
# has PATTERN HOST FIELD [TASK]: the field, as JSON, holds a line matching the pattern (grep -E).
has() {
  local pattern="$1"
  shift
  field "$@" | grep -qE -- "$pattern"
}
json() { python3 -c 'import json, sys; print(json.dumps(sys.argv[1]))' "$1"; }
entries() { grep -c 'NEW DEPLOY' "$1"/releases/*/kvn_deployment.log 2>/dev/null | awk -F: '{ n += $NF } END { print n + 0 }'; }
# tree FOLDER: every entry under it with its kind, mode, size and checksum, to tell "untouched".
tree() {
  (cd "$1" && find . -printf '%p %y %m %s\n' | LC_ALL=C sort && find . -type f -exec sha256sum {} + | LC_ALL=C sort)
}
show_log_on_failure() {
  if ((failures > $1)); then
    echo "---- $log"
    head -c 20000 "$log"
    sed 's/^/stderr: /' "${log%.json}.err" | head -50
  fi
}

echo "-- run 1: two good targets and a missing one"
before=$failures
deploy_play 1
expect "ansible-playbook ends with status 2 (a host failed)" test "$status" = 2
expect "good-a: changed (host folder made, target filled), not failed" recap good-a 2 0
expect "good-b: changed (host folder made, target filled), not failed" recap good-b 2 0
expect "missing: failed" recap missing 1 1
# The tool's own message, exactly, as the task's msg.
expect "missing fails with the tool's message" test "$(field missing msg)" = \
  "$(json "invalid value \"$work/nowhere\" for flag -target: target path does not exist")"
expect "both targets hold the payload" bash -c "diff -r '$sample' '$work/target-a' && diff -r '$sample' '$work/target-b'"
expect "one log entry beside each good host's tool" test "$(entries "$work/tool-a")/$(entries "$work/tool-b")" = 1/1
expect "good-a's result tells the version, and no version before" test "$(field good-a version)/$(field good-a previous_version)" = "\"$version\"/null"
expect "good-a's result names the release unpacked" has 'unpacked release' good-a tool_changes
show_log_on_failure "$before"

echo "-- run 2: the fleet is up to date"
before=$failures
deploy_play 2 --limit 'all:!missing'
expect "ansible-playbook ends with status 0" test "$status" = 0
expect "good-a: changed=0" recap good-a 0 0
expect "good-b: changed=0" recap good-b 0 0
expect "the archive was not sent again" test "$(field good-a skipped 'Send the release archive (POSIX)')" = true
expect "the tool ran again on both (a second log entry)" test "$(entries "$work/tool-a")/$(entries "$work/tool-b")" = 2/2
show_log_on_failure "$before"

echo "-- run 3: a permission bit, a link to other bytes"
before=$failures
chmod 600 "$work/target-a/kvn_my.dll"
echo "other bytes" >"$work/elsewhere.ini"
rm "$work/target-b/kvn_my.ini"
ln -s "$work/elsewhere.ini" "$work/target-b/kvn_my.ini"
deploy_play 3 --limit 'all:!missing'
expect "ansible-playbook ends with status 0" test "$status" = 0
expect "good-a (mode only): changed=1, kvn_my.dll" test "$(field good-a changed_paths)" = '["kvn_my.dll"]'
expect "good-b (content behind a link): changed=1, kvn_my.ini" test "$(field good-b changed_paths)" = '["kvn_my.ini"]'
expect "good-a's file has its mode back" test "$(stat -c %a "$work/target-a/kvn_my.dll")" = 644
expect "good-b's kvn_my.ini reads the payload's bytes" cmp "$work/target-b/kvn_my.ini" "$sample/kvn_my.ini"
show_log_on_failure "$before"

echo "-- run 4: a new release on the controller, checked first"
before=$failures
new_version="${version%.*}.$((${version##*.} + 1))"
new_archive="$work/controller/$(basename "$archive" | sed "s/$version/$new_version/")"
python3 - "$archive" "$new_archive" "$version" "$new_version" <<'PY'
import io, sys, tarfile
old, new, version, new_version = sys.argv[1:]
with tarfile.open(old, "r:gz") as source, tarfile.open(new, "w:gz") as made:
    for member in source.getmembers():
        data = source.extractfile(member).read() if member.isfile() else None
        member.name = member.name.replace(version, new_version, 1)
        if member.name.endswith("/VERSION"):
            data = (new_version + "\n").encode()
        elif member.name.endswith("/files/x64/unicode/kvn_my.ini"):
            data += b"cache=on\n"
        if data is not None:
            member.size = len(data)
        made.addfile(member, io.BytesIO(data) if data is not None else None)
PY
(cd "$work/controller" && sha256sum "$(basename "$new_archive")" >>SHA256SUMS)
old_archive="$archive"
archive="$new_archive"
tree "$work/target-a" >"$work/target-a.before"
tree "$work/tool-a" >"$work/tool-a.before"
deploy_play 4check --limit 'all:!missing' --check --diff
expect "--check ends with status 0" test "$status" = 0
unchanged() { diff <(tree "$work/target-a") "$work/target-a.before" && diff <(tree "$work/tool-a") "$work/tool-a.before"; }
expect "--check: nothing in good-a's target or tool folder changed" unchanged
expect "--check names kvn_my.ini as changed on good-a" test "$(field good-a changed_paths)" = '["kvn_my.ini"]'
expect "--check tells good-a's tool folder would change" has 'would unpack release' good-a tool_changes
old_ini="$(cat "$sample/kvn_my.ini")"
expect "--diff shows kvn_my.ini's text before and after" bash -c \
  "python3 '$here/play_result.py' '$log' diff good-a 'Deploy into the target folder' |
   grep -qxF -- $(printf '%q' "kvn_my.ini: $(json "$old_ini"$'\n') -> $(json "$old_ini"$'\ncache=on\n')")"
checked_paths="$(field good-a changed_paths)/$(field good-b changed_paths)"
show_log_on_failure "$before"
before=$failures
deploy_play 4 --limit 'all:!missing'
expect "ansible-playbook ends with status 0" test "$status" = 0
expect "the real run changes the paths --check named" test "$(field good-a changed_paths)/$(field good-b changed_paths)" = "$checked_paths"
expect "the new kvn_my.ini reached both targets" bash -c "grep -qx cache=on '$work/target-a/kvn_my.ini' && grep -qx cache=on '$work/target-b/kvn_my.ini'"
expect "good-a's result tells the new version and the one before" \
  test "$(field good-a version)/$(field good-a previous_version)" = "\"$new_version\"/\"$version\""
expect "good-a keeps both releases, no more" test "$(ls "$work/tool-a/releases" | wc -l)" = 2
show_log_on_failure "$before"

echo "-- run 5: back to the release before"
before=$failures
play 5 rollback.yml inventory.ini --limit 'all:!missing'
expect "rollback.yml ends with status 0" test "$status" = 0
expect "good-a's kvn_my.ini is the old release's again" cmp "$work/target-a/kvn_my.ini" "$sample/kvn_my.ini"
expect "good-a's result tells the version gone back to" test "$(field good-a version 'Deploy its payload into the target folder')" = "\"$version\""
show_log_on_failure "$before"
archive="$old_archive"

echo "-- run 6: host folders that are not the tool's; a warning of the tool"
before=$failures
mkdir -p "$work/shared-data/files/uploads" "$work/target-c" "$work/target-d"
echo "an invoice" >"$work/shared-data/files/uploads/invoice.pdf"
echo "a file" >"$work/a-file"
cat >"$work/odd.ini" <<EOF
[odd]
foreign kvn_target=$work/target-c kvn_host_dir=$work/shared-data
under-file kvn_target=$work/target-d kvn_host_dir=$work/a-file/tool
[odd:vars]
ansible_connection=local
ansible_python_interpreter=$(command -v python3)
EOF
play 6 deploy.yml odd.ini
expect "ansible-playbook ends with status 2" test "$status" = 2
expect "foreign: refused, naming kvn_host_dir and what is in the way" has \
  "kvn_host_dir $work/shared-data holds files the deployment did not put there \\(files\\).*nothing was removed" \
  foreign msg "Make the host folder the tool's own"
expect "foreign: the invoice is still there, nothing added" \
  test "$(cd "$work/shared-data" && find . | LC_ALL=C sort | tr '\n' ' ')" = ". ./files ./files/uploads ./files/uploads/invoice.pdf "
expect "under-file: a failure saying the path holds a file" has 'a part of the path is a file, not a folder' \
  under-file msg "Make the host folder the tool's own"
expect "no traceback, no module failure" bash -c "! grep -qE 'Traceback|MODULE FAILURE' '$log' '${log%.json}.err'"
# The deployment log's place taken by a folder: the tool deploys and warns.
release_dir="$(ls -d "$work"/tool-a/releases/*"$version"*)"
mv "$release_dir/kvn_deployment.log" "$work/kept.log"
mkdir "$release_dir/kvn_deployment.log"
play 6warn deploy.yml inventory.ini --limit good-a
expect "with the log not written: status 0" test "$status" = 0
expect "  ... and the tool's warning is an Ansible warning" has 'the deployment log .* was not written' good-a warnings
rmdir "$release_dir/kvn_deployment.log" && mv "$work/kept.log" "$release_dir/kvn_deployment.log"
show_log_on_failure "$before"

echo "-- run 7: three hosts sharing one host folder"
before=$failures
{
  echo "[shared]"
  for n in 1 2 3; do
    mkdir -p "$work/shared-target-$n"
    echo "shared-$n kvn_target=$work/shared-target-$n kvn_host_dir=$work/tool-shared"
  done
  echo "[shared:vars]"
  echo "ansible_connection=local"
  echo "ansible_python_interpreter=$(command -v python3)"
} >"$work/shared.ini"
play 7 deploy.yml shared.ini --forks 3
expect "ansible-playbook ends with status 0" test "$status" = 0
for n in 1 2 3; do
  expect "shared-$n: its own target holds the payload, and it says so" bash -c \
    "diff -r '$sample' '$work/shared-target-$n' >/dev/null && python3 '$here/play_result.py' '$log' field shared-$n 'Deploy into the target folder' changed_paths | grep -q kvn_my.dll"
done
expect "one release unpacked, no archive left behind" \
  test "$(ls "$work/tool-shared/releases" | wc -l)/$(ls "$work/tool-shared/incoming" | wc -l)" = 1/0
expect "three log entries" test "$(entries "$work/tool-shared")" = 3
show_log_on_failure "$before"

echo "-- run 8: another deployment holds the target: status 5, retried"
before=$failures
# Holds good-a's target as a running deployment does (its folder lock) until the tool that waits
# for it has given up and ended: then lets go, so the retry goes through.
python3 - "$work/target-a" "$work/holder.ready" <<'PY' &
import fcntl, os, sys, time
target, ready = sys.argv[1:]
folder = os.open(target, os.O_RDONLY | os.O_DIRECTORY)
fcntl.flock(folder, fcntl.LOCK_EX)
open(ready, "w").close()

def waiting_tools():
    found = set()
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as text:
                words = text.read().split(b"\0")
        except OSError:
            continue
        if words[0].endswith(b"kvn_my.deployment.x64") and target.encode() in words:
            found.add(pid)
    return found

deadline = time.monotonic() + 600
seen = set()
while time.monotonic() < deadline:
    now = waiting_tools()
    if seen and not seen & now:
        break  # the tool that waited has ended
    seen |= now
    time.sleep(0.2)
PY
holder=$!
while [[ ! -e "$work/holder.ready" ]] && kill -0 "$holder" 2>/dev/null; do sleep 0.1; done
deploy_play 8 --limit good-a -e kvn_retry_delay=2
wait "$holder"
expect "ansible-playbook ends with status 0" test "$status" = 0
expect "the task succeeded on its second attempt" test "$(field good-a attempts)" = 2
expect "  ... the first ended with status 5, marked to retry; the second with 0" test \
  "$(python3 "$here/play_result.py" "$log" each good-a 'Deploy into the target folder' rc | tr '\n' ' ')/$(
     python3 "$here/play_result.py" "$log" each good-a 'Deploy into the target folder' retry | tr '\n' ' ')" = "5 0 /true null "
show_log_on_failure "$before"

echo "-- run 9: the module's documentation, the lint"
before=$failures
doc="$work/doc.txt"
ansible-doc -M "$root/examples/ansible/library" kvn_deploy >"$doc" 2>&1
expect "ansible-doc reads the module: options, EXAMPLES, RETURN" bash -c \
  "grep -q '^OPTIONS' '$doc' && grep -q '^EXAMPLES' '$doc' && grep -q '^RETURN VALUES' '$doc' && grep -q 'previous_version' '$doc'"
if command -v ansible-lint >/dev/null; then
  expect "ansible-lint passes on examples/ansible/" bash -c "cd '$root/examples/ansible' && ansible-lint --nocolor . >'$work/lint.txt' 2>&1"
  ((failures > before)) && cat "$work/lint.txt"
else
  bad "ansible-lint is not installed (Debian: ansible-lint)"
fi

((failures == 0))
