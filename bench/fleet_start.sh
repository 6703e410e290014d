#!/usr/bin/env bash
# How long a fleet of simulated cameras takes to start in its own namespaces,
# and whether every camera answers one multicast search. Figures are printed,
# never asserted. A 10-camera fleet measured in the same run is the baseline.
#   bench/fleet_start.sh [CAMERAS] [QDXSIM]      (default 1000, build/sim/qdxsim)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
cameras=${1:-1000}
sim=${2:-$root/build/sim/qdxsim}

run() {  # run N: prints "ready_seconds wall_seconds probe_json"
    local n=$1 t0 t1 out
    t0=$(date +%s.%N)
    out=$("$root/tests/fleet_net.sh" -q --cameras "$n" --sim "$sim" -- \
        sh -c 'printf "%s " "$QDX_FLEET_READY_SECONDS"; "$0" probe --quiet-ms=1500' "$sim")
    t1=$(date +%s.%N)
    echo "$out" | awk -v a="$t0" -v b="$t1" '{ printf "%s %.2f %s\n", $1, b - a, $2 }'
}

read -r base_ready base_wall base_probe < <(run 10)
read -r ready wall probe < <(run "$cameras")
answered=$(grep -oE '"cameras":[0-9]+' <<<"$probe" | cut -d: -f2)
last=$(grep -oE '"lastMs":[0-9.]+' <<<"$probe" | cut -d: -f2)

printf 'fleet start-up, %s cameras in namespaces of 50\n' "$cameras"
printf '  baseline 10 cameras: ready in %s s (whole run %s s)\n' "$base_ready" "$base_wall"
printf '  %s cameras: ready in %s s (whole run %s s), %.1fx the baseline\n' "$cameras" "$ready" \
    "$wall" "$(awk -v a="$ready" -v b="$base_ready" 'BEGIN { print (b > 0 ? a / b : 0) }')"
printf '  one multicast search: %s of %s cameras answered, last reply after %s ms\n' \
    "${answered:-0}" "$cameras" "${last:-?}"
printf '  probe: %s\n' "$probe"
