#!/usr/bin/env bash
# The namespace harness end to end: it builds the network, every camera
# answers a search, the command's exit status comes back, and no namespace is
# left behind, whether the command succeeds, fails or the harness is stopped
# by a signal. Also: qdxsim refuses to start in the host's namespace.
#   tests/sim/fleet_net_test.sh QDXSIM
set -uo pipefail

sim=$1
here=$(cd "$(dirname "$0")/.." && pwd)
harness=$here/fleet_net.sh
failures=0
passed=0

check() {  # check NAME CONDITION...
    local name=$1; shift
    if "$@"; then
        passed=$((passed + 1))
    else
        echo "FAILED: $name" >&2
        failures=$((failures + 1))
    fi
}

if [[ $EUID -ne 0 ]]; then
    echo "skipped: the harness needs root" >&2
    exit 77
fi

left_behind() {  # left_behind PREFIX: true when a namespace of PREFIX remains
    ip netns list | awk '{print $1}' | grep -q "^$1-"
}

# qdxsim in the namespace of this test (the host's, for ctest) opens nothing.
if [[ "$(readlink /proc/self/ns/net)" == "$(readlink /proc/1/ns/net)" ]]; then
    out=$("$sim" --count 1 2>&1)
    rc=$?
    check "qdxsim refuses the host namespace (rc $rc)" test "$rc" -eq 2
    check "qdxsim says why" grep -q "refusing to start" <<<"$out"
fi

# 1. A fleet of 120 cameras in three namespaces: every one answers a
#    multicast search and a broadcast search, and each control socket answers.
out=$("$harness" -q --cameras 120 --per-ns 50 --sim "$sim" -- sh -c '
    echo "prefix $QDX_FLEET_PREFIX"
    for s in $QDX_FLEET_SOCKETS; do "$0" ctl "$s" ping || exit 9; done
    "$0" probe --times=3 --quiet-ms=500
    "$0" probe --broadcast --quiet-ms=500
    ' "$sim")
rc=$?
prefix=$(awk '/^prefix/ {print $2}' <<<"$out")
check "harness run succeeds (rc $rc)" test "$rc" -eq 0
check "three control sockets" test "$(grep -c '^ok 50\|^ok 20' <<<"$out")" -eq 3
check "120 cameras answer the multicast search three times" \
    grep -q '"replies":360,"cameras":120' <<<"$out"
check "120 cameras answer the broadcast search" grep -q '"replies":120,"cameras":120' <<<"$out"
check "nothing left of $prefix" eval '[[ -n $prefix ]] && ! left_behind "$prefix"'

# 2. The control socket: faults changed at run time silence one camera, and
#    the dump shows what it received all the same.
out=$("$harness" -q --cameras 6 --per-ns 3 --sim "$sim" -- sh -c '
    set -- "$0" $QDX_FLEET_SOCKETS
    "$1" ctl "$2" faults 0 silent
    "$1" probe --quiet-ms=300
    "$1" ctl "$2" dump 0
    "$1" ctl "$2" faults 0 bogus-switch
    ' "$sim")
check "a silenced camera is missing from the search" grep -q '"cameras":5' <<<"$out"
check "the dump shows its record, its fault and the request it got" \
    grep -q '"NetIpAddr":"198.18.1.1".*"faults":\["silent=1"\].*"toIp":"230.1.1.1","size":16,"hex":"746d7664c1010000' <<<"$out"
check "an unknown fault is refused" grep -q 'error: unknown fault: bogus-switch' <<<"$out"

# 3. The command's failure is the harness's exit status, and it still cleans up.
out=$("$harness" -q --cameras 3 --sim "$sim" -- sh -c 'echo "prefix $QDX_FLEET_PREFIX"; exit 3')
rc=$?
prefix=$(awk '/^prefix/ {print $2}' <<<"$out")
check "command status 3 comes back (rc $rc)" test "$rc" -eq 3
check "nothing left after a failing command" eval '[[ -n $prefix ]] && ! left_behind "$prefix"'

# 4. Two segments: the multicast search leaves by the default segment only.
out=$("$harness" -q --cameras 8 --per-ns 2 --segments 2 --sim "$sim" -- "$sim" probe --quiet-ms=300)
check "two segments: four cameras on the first answer" grep -q '"cameras":4' <<<"$out"

# 5. Stopped by a signal while the command runs (Ctrl-C is SIGINT; a
#    background job ignores it unless we give it back its default).
for sig in INT TERM; do
    dir=$(mktemp -d)
    env --default-signal=INT "$harness" -q --cameras 4 --per-ns 2 --sim "$sim" -- \
        sh -c "touch $dir/running; exec sleep 60" &
    pid=$!
    for _ in $(seq 600); do
        [[ -e $dir/running ]] && break
        sleep 0.05
    done
    check "harness ($sig) came up" test -e "$dir/running"
    kill -"$sig" "$pid"
    wait "$pid"
    rc=$?
    check "SIG$sig ends the harness (rc $rc)" test "$rc" -ge 128
    check "nothing left after SIG$sig" eval '! left_behind "qfleet-$pid"'
    rm -rf "$dir"
done

# 6. A qdxsim that cannot start (bad option) is reported, and cleaned up.
out=$("$harness" -q --cameras 2 --sim "$sim" --sim-args "--no-such-switch" -- true 2>&1)
rc=$?
check "a fleet that fails to start fails the harness (rc $rc)" test "$rc" -eq 2
check "the fleet's message is shown" grep -q "unknown option --no-such-switch" <<<"$out"

echo "$passed passed, $failures failed"
[[ $failures -eq 0 ]]
