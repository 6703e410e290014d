#!/usr/bin/env bash
# Runs every benchmark, each against its baseline measured in the same run,
# and prints one line per figure: the figure, the baseline, the ratio (and the
# goal, where there is one). Everything that opens a socket runs inside the
# private namespaces of tests/fleet_net.sh or tests/netns_run.sh.
#   bench/run_all.sh [BUILD_DIR]          (as root; default build)
# Writes BUILD_DIR/bench/results.json (every figure, for later comparison) and
# results.md, and puts the same table into README.md between its bench markers
# (QDX_BENCH_README=0 leaves README.md alone).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=$(cd "${1:-$root/build}" && pwd)
out=$build/bench
sim=$build/sim/qdxsim
fleet=$root/tests/fleet_net.sh

if [[ $EUID -ne 0 ]]; then
    echo "run_all: needs root: the namespace harness creates network namespaces" >&2
    exit 77
fi
for b in discovery_bench burst_bench drain_bench fill_bench upgrade_bench reach_bench package_bench idle_bench \
    commands_bench dead_targets_bench; do
    [[ -x $out/$b ]] || { echo "run_all: no $out/$b (build first: ./dev build)" >&2; exit 2; }
done

mkdir -p "$out"
scratch=$(mktemp -d "$out/run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export QDX_BENCH_JSON=$scratch/figures.jsonl QDX_BENCH_TABLE=$scratch/table.md
: >"$QDX_BENCH_JSON"
: >"$QDX_BENCH_TABLE"
start=$SECONDS
section() { printf '\n== %s\n' "$*"; }

section "discovery scale: one search cycle (the harness's fleets)"
# Twenty camera namespaces for the large fleets: 5000 cameras as 100
# namespaces of 50 take more than twice as long to set up.
for n in 100 1000 5000 10000; do
    per=50
    ((n > 1000)) && per=250
    "$fleet" -q --cameras "$n" --per-ns "$per" --sim "$sim" -- \
        "$out/discovery_bench" "$sim" 0 500
done

section "burst: 1000, 5000, 10000 cameras x 10 replies, paced at 1 Gbit/s and unpaced"
"$root/tests/netns_run.sh" "$out/burst_bench" 1000 5000 10000
# As a user would run it: no SO_RCVBUFFORCE, so the buffer is what
# net.core.rmem_max grants (a user namespace of its own, where the system allows one).
if unshare --user --map-root-user --net true 2>/dev/null; then
    QDX_HOST_NETNS=$(readlink /proc/self/ns/net) unshare --user --map-root-user --net \
        env QDX_NETNS_INNER=1 "$root/tests/netns_run.sh" "$out/burst_bench" 10000
fi

section "program drain: the window's thread"
XDG_RUNTIME_DIR=$scratch QT_QPA_PLATFORM=offscreen "$root/tests/netns_run.sh" \
    "$out/drain_bench" 5

section "Orvelle's fill: the window, a burst of 10000 and 50000 cameras paced at 1 Gbit/s"
XDG_RUNTIME_DIR=$scratch QT_QPA_PLATFORM=offscreen "$root/tests/netns_run.sh" \
    "$out/fill_bench" --runs 3 10000 50000

section "upgrade throughput: 64 MiB to simulated cameras"
# The cameras check each package as it streams in and keep none of it, so the
# sinks cost the same for every sender.
"$build/package/qdxpkg" make --size $((64 * 1024 * 1024 - 160)) "$scratch/upgrade-64m.bom"
"$fleet" -q --cameras 50 --per-ns 10 --sim "$sim" --sim-args "--discard-packages" -- \
    "$out/upgrade_bench" "$sim" "$scratch/upgrade-64m.bom" 3 1 10 50
rm -f "$scratch/upgrade-64m.bom"

section "upgrade: reachable cameras behind two that drop SYNs"
"$root/tests/netns_run.sh" "$out/reach_bench" 9

section "upgrade: 1, 10, 50, 300 reachable cameras alone and behind 270 that drop SYNs"
"$root/tests/netns_run.sh" "$out/dead_targets_bench" 3

section "package check: 1 GiB"
free_kib=$(df -Pk "$out" | awk 'NR == 2 { print $4 }')
if ((free_kib < 3 * 1024 * 1024)); then
    echo "package check skipped: less than 3 GiB free under $out"
else
    "$build/package/qdxpkg" make --size $((1024 * 1024 * 1024 - 160)) "$scratch/check-1g.bom"
    "$out/package_bench" "$scratch/check-1g.bom" 5
    rm -f "$scratch/check-1g.bom"
fi

section "idle cost: real waits, nobody answering"
"$fleet" -q --cameras 1 --sim "$sim" \
    --sim-args "--silent-to=449,467 --no-result --flash-steps=" -- "$out/idle_bench"

section "silent commands: real length of the waits"
"$root/tests/netns_run.sh" "$out/commands_bench" 20 3

if [[ -x $out/watch_bench ]]; then
    section "qdxctl watch: a search of 10000 cameras into the inventory; a simulated week"
    "$fleet" -q --cameras 10000 --per-ns 250 --sim "$sim" -- \
        "$out/watch_bench" "$build/cli/qdxctl" 10
fi

elapsed=$((SECONDS - start))
{
    printf '{"date":"%s","host":{"cpus":%s,"kernel":"%s"},"elapsed_s":%d,"figures":[\n' \
        "$(date -u +%Y-%m-%dT%H:%M:%SZ)" "$(nproc)" "$(uname -r)" "$elapsed"
    paste -sd, "$QDX_BENCH_JSON" | sed 's/},{"figure"/},\n{"figure"/g'
    printf ']}\n'
} >"$out/results.json"
{
    echo "| figure | value | baseline (same run) | ratio | goal |"
    echo "|---|---|---|---|---|"
    cat "$QDX_BENCH_TABLE"
} >"$out/results.md"

if [[ ${QDX_BENCH_README:-1} != 0 ]] && grep -q '^<!-- bench:begin' "$root/README.md"; then
    awk -v table="$out/results.md" -v when="$(date -u +%Y-%m-%d)" '
        /^<!-- bench:begin/ { print; print ""; print "Measured " when " by `./dev bench`:"; print "";
                              while ((getline line < table) > 0) print line; print ""; skip = 1; next }
        /^<!-- bench:end/ { skip = 0 }
        !skip' "$root/README.md" >"$scratch/README.md"
    cat "$scratch/README.md" >"$root/README.md"
fi
printf '\nall figures in %d s: %s, %s\n' "$elapsed" "$out/results.json" "$out/results.md"
