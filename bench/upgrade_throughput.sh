#!/usr/bin/env bash
# Aggregate throughput of parallel firmware transfers: `qdxctl upgrade` sends one
# package to CAMERAS simulated cameras at once, and to one camera alone as the
# baseline measured in the same run. Figures are printed, never asserted. Runs
# in a private network namespace of its own (loopback only).
#   bench/upgrade_throughput.sh [CAMERAS] [DATA_BYTES] [BUILD_DIR]
#   (defaults: 50 cameras, 10000000 bytes, build)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
cameras=${1:-50}
size=${2:-10000000}
build=${3:-$root/build}

if [[ "${QDX_BENCH_INNER:-}" != "1" ]]; then
    exec env QDX_BENCH_INNER=1 "$root/tests/netns_run.sh" "$0" "$cameras" "$size" "$build"
fi

work=$(mktemp -d)
sim_pid=
cleanup() {
    [[ -n "$sim_pid" ]] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

"$build/package/qdxpkg" make --size "$size" "$work/bench.bom"
"$build/sim/qdxsim" --count "$cameras" --first-ip 127.0.1.1 --ready-file "$work/ready" \
    --flash-steps= >"$work/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 1 500); do [[ -e "$work/ready" ]] && break; sleep 0.01; done
[[ -e "$work/ready" ]] || { echo "qdxsim did not start:" >&2; cat "$work/sim.log" >&2; exit 1; }

ips=()
for i in $(seq 1 "$cameras"); do ips+=("127.0.$(( 1 + (i - 1) / 254 )).$(( 1 + (i - 1) % 254 ))"); done

upgrade() {  # upgrade IP...: prints the seconds the whole command took
    local t0 t1
    t0=$(date +%s.%N)
    "$build/cli/qdxctl" upgrade --json "$work/bench.bom" "$@" >"$work/out.json" \
        || { echo "qdxctl upgrade failed:" >&2; tail -3 "$work/out.json" >&2; exit 1; }
    t1=$(date +%s.%N)
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }'
}

file_bytes=$((size + 160))
base=$(upgrade "${ips[0]}")
all=$(upgrade "${ips[@]}")
awk -v n="$cameras" -v bytes="$file_bytes" -v base="$base" -v all="$all" 'BEGIN {
    mib = bytes / 1048576
    printf "firmware transfer of %.1f MiB (qdxctl upgrade, whole command, loopback)\n", mib
    printf "  baseline, 1 camera: %.3f s, %.1f MiB/s\n", base, mib / base
    printf "  %d cameras at once: %.3f s, %.1f MiB/s aggregate, %.1fx the baseline rate\n",
        n, all, n * mib / all, (n * mib / all) / (mib / base)
}'
