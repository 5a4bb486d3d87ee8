#!/usr/bin/env bash
# Builds the tool (Release) and runs it from its staging folder, where it sits beside a sample
# payload. Arguments pass through: scripts/run.sh -edition unicode -target /tmp/app
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
(cd "$root" && cmake --preset release >/dev/null && cmake --build --preset release >/dev/null)
exec "$root/build/release/stage/kvn_my.deployment.x64" "$@"
