#!/usr/bin/env bash
# qdxctl doctor finds and says what keeps a search from its cameras, each case
# in a private network namespace of its own (tests/netns_run.sh): a card with
# no route for multicast, port 60006 held by another program, rp_filter strict
# with no default route; and a network with none of these says nothing wrong
# and names no action.
#   tests/net/doctor_test.sh QDXCTL QDXSIM
set -uo pipefail

qdxctl=$1
sim=$2
here=$(cd "$(dirname "$0")/.." && pwd)


# ---- inside one namespace: build the case, run doctor, check its lines ----
if [[ ${QDX_DOCTOR_CASE:-} != "" ]]; then
    [[ "$(readlink /proc/self/ns/net)" != "${QDX_HOST_NETNS:-}" ]] || { echo "not private" >&2; exit 2; }
    # One camera-side card: a veth pair whose far end stays in this namespace.
    ip link add qc0 type veth peer name qc1
    ip addr add 198.18.0.1/16 dev qc0
    ip link set qc0 up
    ip link set qc1 up
    ip route del 224.0.0.0/4 dev lo 2>/dev/null || true
    holder=""
    case $QDX_DOCTOR_CASE in
        clean)
            ip route add default dev qc0
            ;;
        no-mc-route)
            ;;
        port-held)
            ip route add default dev qc0
            "$sim" probe --quiet-ms=30000 --timeout-ms=30000 >/dev/null 2>&1 &
            holder=$!
            for _ in $(seq 400); do
                grep -q ':EA66 ' /proc/net/udp && break
                sleep 0.05
            done
            ;;
        rp-filter)
            ip route add 224.0.0.0/4 dev qc0
            sysctl -qw net.ipv4.conf.all.rp_filter=1
            sysctl -qw net.ipv4.conf.qc0.rp_filter=1
            ;;
    esac
    "$qdxctl" doctor
    rc=$?
    echo "rc=$rc"
    [[ -z $holder ]] || { kill "$holder"; wait "$holder" 2>/dev/null; }
    exit 0
fi

failures=0
passed=0
check() {  # check NAME PATTERN TEXT
    if grep -qE -- "$2" <<<"$3"; then
        passed=$((passed + 1))
    else
        echo "FAILED: $1 (no line matching: $2)" >&2
        sed 's/^/  | /' <<<"$3" >&2
        failures=$((failures + 1))
    fi
}
run_case() { QDX_DOCTOR_CASE=$1 "$here/netns_run.sh" "$0" "$qdxctl" "$sim" 2>&1; }

out=$(run_case clean)
check "clean: the card is named" '^ok +a search goes out of one card: qc0 \(198\.18\.0\.1/16\)' "$out"
check "clean: multicast leaves by the default route" '^ok +multicast \(230\.1\.1\.1\) has a route on qc0 \(the default route\)' "$out"
check "clean: ports free" '^ok +UDP port 60006 is free' "$out"
check "clean: nothing in the way (exit 0)" '^rc=0$' "$out"
if grep -q '^PROBLEM' <<<"$out"; then
    echo "FAILED: clean: a problem was reported" >&2; failures=$((failures + 1))
fi
# A line that is fine asks for nothing: an action only where one is needed.
if grep -E '^ok .* -> ' <<<"$out" >&2; then
    echo "FAILED: clean: a line that is ok names an action" >&2; failures=$((failures + 1))
fi

out=$(run_case no-mc-route)
check "no route: said, with what to do" \
    '^PROBLEM no route for multicast \(230\.1\.1\.1\) and no default route: .* -> sudo ip route add 224\.0\.0\.0/4 dev qc0$' "$out"
check "no route: exit 1" '^rc=1$' "$out"

out=$(run_case port-held)
check "port held: by whom" \
    '^PROBLEM UDP port 60006 is held by qdxsim \(pid [0-9]+\): a multicast search.* -> end that program' "$out"
check "port held: the others free" '^ok +UDP port 60011 is free' "$out"
check "port held: exit 1" '^rc=1$' "$out"

out=$(run_case rp-filter)
check "rp_filter: said, with what to do" \
    '^PROBLEM rp_filter is strict \(1\) on qc0 and there is no default route: replies from cameras outside qc0.s subnet are dropped.* -> sudo sysctl -w net\.ipv4\.conf\.all\.rp_filter=2 net\.ipv4\.conf\.qc0\.rp_filter=2' "$out"
check "rp_filter: the multicast route is fine" '^ok +multicast \(230\.1\.1\.1\) has a route on qc0$' "$out"

echo "$passed passed, $failures failed"
[[ $failures -eq 0 ]]
