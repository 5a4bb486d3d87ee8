#!/usr/bin/env bash
# Times the Ansible example (examples/ansible/deploy.yml) on three local hosts with a release of 206
# payload files (the sample's, and small files beside them up to that number):
#   first push   new hosts: the host folders made, the archive sent and unpacked, the targets filled
#   up to date   the same again over the fleet the first push left
#   check        --check over the up-to-date fleet (what a real run would change, nothing written)
# against a plain shell loop running the unattended command on the same three hosts (the tool the
# first push left on each). Runs alternate between the kinds. Prints the medians of the wall-clock
# and CPU time (user + system, every process of the run) and each one's ratio to the loop.
#
#   bench/fleet_bench.sh [runs]          (default 5 runs each; builds and packs the release preset)
#   KVN_ARCHIVE=<release .tar.gz> bench/fleet_bench.sh      (use an archive built already)
#   KVN_BENCH_QUICK=1 bench/fleet_bench.sh    (one run each: shows the benchmark still works)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
quick="${KVN_BENCH_QUICK:-}"
[[ "$quick" == 0 ]] && quick=""
runs="${1:-$([[ -n "$quick" ]] && echo 1 || echo 5)}"
command -v ansible-playbook >/dev/null || { echo "ansible-playbook is not installed (Debian: ansible-core)" >&2; exit 1; }

given="${KVN_ARCHIVE:-}"
if [[ -z "$given" ]]; then
  (cd "$root" && cmake --preset release >/dev/null && cmake --build --preset release --target package >/dev/null)
  given="$(ls "$root"/build/release/kvn_my.deployment.x64-*-Linux.tar.gz)"
fi
[[ -f "$given" ]] || { echo "no release archive at $given" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/kvn-fleet-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
# The benchmark's release: the given one with more payload files (1 KiB each) up to 206 in all,
# SHA256SUMS beside.
archive="$work/releases/$(basename "$given")"
mkdir -p "$work/releases"
python3 - "$given" "$archive" <<'PY'
import io, os, sys, tarfile
given, made_path = sys.argv[1:]
with tarfile.open(given, "r:gz") as source, tarfile.open(made_path, "w:gz") as made:
    top = None
    members = source.getmembers()
    payload = [m for m in members if m.isfile() and "/files/x64/unicode/" in m.name]
    for member in members:
        top = top or member.name.split("/")[0]
        made.addfile(member, source.extractfile(member) if member.isfile() else None)
    folder = tarfile.TarInfo(top + "/files/x64/unicode/data")
    folder.type, folder.mode = tarfile.DIRTYPE, 0o755
    made.addfile(folder)
    for n in range(206 - len(payload)):
        data = os.urandom(1024)
        entry = tarfile.TarInfo("%s/files/x64/unicode/data/part-%03d.bin" % (top, n))
        entry.size, entry.mode = len(data), 0o644
        made.addfile(entry, io.BytesIO(data))
PY
(cd "$work/releases" && sha256sum "$(basename "$archive")" >SHA256SUMS)
files=$(tar -tzf "$archive" | grep -c '/files/x64/unicode/.*[^/]$')

hosts=(host1 host2 host3)
{
  echo "[fleet]"
  for host in "${hosts[@]}"; do
    echo "$host kvn_target=$work/$host/target kvn_host_dir=$work/$host/tool"
  done
  echo "[fleet:vars]"
  echo "ansible_connection=local"
  echo "ansible_python_interpreter=$(command -v python3)"
} >"$work/inventory.ini"
: >"$work/ansible.cfg"
export ANSIBLE_CONFIG="$work/ansible.cfg" ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0 \
  ANSIBLE_LOCAL_TEMP="$work/ansible-tmp" ANSIBLE_REMOTE_TEMP="$work/ansible-tmp"

playbook() {  # playbook [ansible-playbook options]
  (cd "$work" && ansible-playbook -i inventory.ini "$root/examples/ansible/deploy.yml" \
    -e kvn_archive="$archive" "$@") >"$work/playbook.log" 2>&1 || { cat "$work/playbook.log" >&2; return 1; }
}
new_hosts() {
  for host in "${hosts[@]}"; do
    rm -rf "${work:?}/$host"
    mkdir -p "$work/$host/target"
  done
}
first_push() { playbook; }
up_to_date() { playbook; }
check() { playbook --check; }
loop() {
  for host in "${hosts[@]}"; do
    "$work/$host/tool/releases/${archive_top}/kvn_my.deployment.x64" -edition unicode \
      -target "$work/$host/target" </dev/null >/dev/null
  done
}
archive_top="$(tar -tzf "$archive" | awk -F/ 'NR == 1 { print $1 }')"
up_to_date_fleet() {
  grep -Eq 'changed=0 +unreachable=0 +failed=0' "$work/playbook.log" &&
    ! grep -Eq 'changed=[1-9]|failed=[1-9]' "$work/playbook.log"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# Prints "wall cpu" in milliseconds for one run of $1.
time_one() {
  local TIMEFORMAT='%3R %3U %3S' figures
  figures=$( { time "$1" >/dev/null; } 2>&1 )
  awk '{ printf "%.1f %.1f\n", $1 * 1000, ($2 + $3) * 1000 }' <<<"$figures"
}

first_runs=() current_runs=() check_runs=() loop_runs=()
for ((i = 0; i < runs; i++)); do
  new_hosts
  first_runs+=("$(time_one first_push)")
  if ((i % 2 == 0)); then
    current_runs+=("$(time_one up_to_date)")
    up_to_date_fleet || { echo "the fleet is not up to date after the first push" >&2; cat "$work/playbook.log" >&2; exit 1; }
    check_runs+=("$(time_one check)")
    loop_runs+=("$(time_one loop)")
  else
    loop_runs+=("$(time_one loop)")
    check_runs+=("$(time_one check)")
    current_runs+=("$(time_one up_to_date)")
  fi
  up_to_date_fleet || { echo "the fleet is not up to date" >&2; cat "$work/playbook.log" >&2; exit 1; }
done
figure() { printf '%s\n' "${@:2}" | cut -d' ' -f"$1" | median; }
loop_wall=$(figure 1 "${loop_runs[@]}") loop_cpu=$(figure 2 "${loop_runs[@]}")
echo "fleet benchmark: ${#hosts[@]} local hosts, a release of $files payload files, $runs runs each (medians)"
line() {  # line NAME RUNS...
  local wall cpu
  wall=$(figure 1 "${@:2}") cpu=$(figure 2 "${@:2}")
  awk -v name="$1" -v w="$wall" -v c="$cpu" -v lw="$loop_wall" -v lc="$loop_cpu" 'BEGIN {
    printf "%-12s wall %9.1f ms  cpu %9.1f ms   (%5.1f x, %5.1f x the loop)\n", name, w, c, w / lw, (lc > 0) ? c / lc : 0 }'
}
line "first push" "${first_runs[@]}"
line "up to date" "${current_runs[@]}"
line "check" "${check_runs[@]}"
printf '%-12s wall %9.1f ms  cpu %9.1f ms\n' "plain loop" "$loop_wall" "$loop_cpu"
