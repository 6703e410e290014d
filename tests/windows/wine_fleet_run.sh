#!/usr/bin/env bash
# Runs a command beside qdxsim_fleet_host, in the private network namespace
# this script is started in (by tests/netns_run.sh): the host listens on
# 127.0.0.1 there, its port goes to the command in QDX_SIM_FLEET_PORT, and the
# host stops when the command ends. The window tests built for Windows make and
# drive their simulated cameras through it (tests/windows/remote_fleet.cpp).
#
#   tests/windows/wine_fleet_run.sh HOST COMMAND [ARGS...]
#
# The exit status is the command's; 2 when the host could not be started.
set -euo pipefail
die() { echo "wine_fleet_run: $*" >&2; exit 2; }
[[ $# -ge 2 ]] || die "usage: wine_fleet_run.sh HOST COMMAND [ARGS...]"
host=$1
shift
self_ns=$(readlink /proc/self/ns/net)
if [[ $self_ns == "$(readlink /proc/1/ns/net)" || $self_ns == "${QDX_HOST_NETNS:-}" ]]; then
    die "in the host's network namespace; run me through tests/netns_run.sh"
fi
dir=$(mktemp -d "${TMPDIR:-/tmp}/qdx-fleet-host.XXXXXX")
host_pid=""
finish() {
    if [[ -n $host_pid ]]; then
        kill "$host_pid" 2>/dev/null || true
        wait "$host_pid" 2>/dev/null || true
    fi
    rm -rf "$dir"
}
trap finish EXIT
"$host" --port 0 --ready "$dir/port" &
host_pid=$!
# Ready within a second or two; bounded at ten.
for _ in $(seq 1000); do
    [[ -e $dir/port ]] && break
    kill -0 "$host_pid" 2>/dev/null || die "the fleet host ended before it listened"
    sleep 0.01
done
[[ -e $dir/port ]] || die "the fleet host did not listen within 10 s"
QDX_SIM_FLEET_PORT=$(cat "$dir/port")
export QDX_SIM_FLEET_PORT
rc=0
"$@" || rc=$?
exit "$rc"
