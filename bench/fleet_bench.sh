#!/usr/bin/env bash
# Times the Ansible example (examples/ansible/deploy.yml) over a fleet that is already up to date,
# three local hosts, against a plain shell loop running the unattended command on the same three
# hosts (the tool copies the playbook left on each). Runs alternate between the two. Prints the
# medians of the wall-clock and CPU time (user + system, every process of the run) and their ratios
# (playbook / loop). What the playbook adds is Ansible's own work: starting, a module run per task
# and host, the copy of the tool checked file by file, and the target compared before and after.
#
#   bench/fleet_bench.sh [runs]         (default 5 runs each; builds the release preset first)
#   KVN_TOOL_DIR=<tool beside files/> bench/fleet_bench.sh    (use an existing build's stage folder)
#   KVN_BENCH_QUICK=1 bench/fleet_bench.sh   (one run each: shows the benchmark still works)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
quick="${KVN_BENCH_QUICK:-}"
[[ "$quick" == 0 ]] && quick=""
runs="${1:-$([[ -n "$quick" ]] && echo 1 || echo 5)}"
command -v ansible-playbook >/dev/null || { echo "ansible-playbook is not installed (Debian: ansible-core)" >&2; exit 1; }

tool_dir="${KVN_TOOL_DIR:-}"
if [[ -z "$tool_dir" ]]; then
  (cd "$root" && cmake --preset release >/dev/null && cmake --build --preset release >/dev/null)
  tool_dir="$root/build/release/stage"
fi
[[ -x "$tool_dir/kvn_my.deployment.x64" ]] || { echo "no tool in $tool_dir" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/kvn-fleet-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
hosts=(host1 host2 host3)
{
  echo "[fleet]"
  for host in "${hosts[@]}"; do
    mkdir -p "$work/$host/target"
    echo "$host kvn_target=$work/$host/target kvn_host_dir=$work/$host/tool"
  done
  echo "[fleet:vars]"
  echo "ansible_connection=local"
  echo "ansible_python_interpreter=$(command -v python3)"
} >"$work/inventory.ini"
: >"$work/ansible.cfg"
export ANSIBLE_CONFIG="$work/ansible.cfg" ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0 \
  ANSIBLE_LOCAL_TEMP="$work/ansible-tmp" ANSIBLE_REMOTE_TEMP="$work/ansible-tmp"

playbook() {
  (cd "$work" && ansible-playbook -i inventory.ini "$root/examples/ansible/deploy.yml" \
    -e kvn_tool_dir="$tool_dir") >"$work/playbook.log" 2>&1 || { cat "$work/playbook.log" >&2; return 1; }
}
loop() {
  for host in "${hosts[@]}"; do
    "$work/$host/tool/kvn_my.deployment.x64" -edition unicode -target "$work/$host/target" </dev/null >/dev/null
  done
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# Prints "wall cpu" in milliseconds for one run of $1 (playbook or loop).
time_one() {
  local TIMEFORMAT='%3R %3U %3S' figures
  figures=$( { time "$1" >/dev/null; } 2>&1 )
  awk '{ printf "%.1f %.1f\n", $1 * 1000, ($2 + $3) * 1000 }' <<<"$figures"
}

# Brings the fleet up to date (and the tool to each host), then checks it stays so.
playbook
playbook
grep -Eq 'changed=0 +unreachable=0 +failed=0' "$work/playbook.log" &&
  ! grep -Eq 'changed=[1-9]|failed=[1-9]' "$work/playbook.log" ||
  { echo "the fleet is not up to date after two runs" >&2; cat "$work/playbook.log" >&2; exit 1; }

playbook_runs=() loop_runs=()
for ((i = 0; i < runs; i++)); do
  if ((i % 2 == 0)); then
    playbook_runs+=("$(time_one playbook)")
    loop_runs+=("$(time_one loop)")
  else
    loop_runs+=("$(time_one loop)")
    playbook_runs+=("$(time_one playbook)")
  fi
done
figure() { printf '%s\n' "${@:2}" | cut -d' ' -f"$1" | median; }
playbook_wall=$(figure 1 "${playbook_runs[@]}") loop_wall=$(figure 1 "${loop_runs[@]}")
playbook_cpu=$(figure 2 "${playbook_runs[@]}") loop_cpu=$(figure 2 "${loop_runs[@]}")
echo "fleet benchmark: ${#hosts[@]} local hosts, up to date, $runs runs each (medians)"
printf 'playbook    wall %9.1f ms   cpu %9.1f ms\n' "$playbook_wall" "$playbook_cpu"
printf 'plain loop  wall %9.1f ms   cpu %9.1f ms\n' "$loop_wall" "$loop_cpu"
awk -v pw="$playbook_wall" -v lw="$loop_wall" -v pc="$playbook_cpu" -v lc="$loop_cpu" \
  'BEGIN { printf "ratio       wall %9.1f x    cpu %9.1f x\n", pw / lw, (lc > 0) ? pc / lc : 0 }'
