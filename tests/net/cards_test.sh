#!/usr/bin/env bash
# Every card, on the harness's two-segment fleet (br0 198.18.0.0/16 with the
# default and multicast routes, br1 198.19.0.0/16 with no route of its own;
# four cameras behind each):
#   - a card brought up between two searches of one context is used by the
#     second; with one card the search sends exactly what it always sent;
#   - the multicast search and the broadcast search list 8 of 8, each camera
#     answering each request once;
#   - --interface limits the search to one card;
#   - a multicast modify and a time sync reach a camera behind the second card.
#   tests/net/cards_test.sh QDXSIM QDXCTL SEARCH_TWICE   (starts the fleet itself)
set -uo pipefail
# qdxctl speaks English here, whatever the locale of whoever runs the suite.
export LANG=C.UTF-8
unset LANGUAGE LC_ALL LC_MESSAGES

if [[ ${1:-} != --inner ]]; then
    here=$(cd "$(dirname "$0")/.." && pwd)
    exec "$here/fleet_net.sh" -q --cameras 8 --per-ns 2 --segments 2 --sim "$1" -- \
        "$0" --inner "$@"
fi
shift
sim=$1
qdxctl=$2
twice=$3
read -r -a socks <<<"$QDX_FLEET_SOCKETS"  # c0 and c2 on br0, c1 and c3 on br1

failures=0
passed=0
check() {  # check NAME COMMAND...
    local name=$1; shift
    if "$@"; then
        passed=$((passed + 1))
    else
        echo "FAILED: $name" >&2
        failures=$((failures + 1))
    fi
}
has() { grep -qE -- "$1" <<<"$2"; }
count() { grep -oE -- "$1" <<<"$2" | wc -l; }
dump() { "$sim" ctl "$1" dump "$2"; }
search_hex=746d7664c10100000000000000000000

# 1. br1 down: one card, the system's route, today's bytes; br1 brought up
#    between the searches: the second search uses it.
ip link set br1 down
out=$(QDXNET_DEBUG=1 "$twice" 'ip link set br1 up && for i in $(seq 200); do
        ip -br link show br1 | grep -q LOWER_UP && exit 0; sleep 0.05; done; exit 1' 2>&1)
check "one card: the first search hears br0's four (each 10 times)" has '^first 4 40$' "$out"
check "one card: by the system's route" \
    has '^multicast search: by the system.s route \(one card: br0 \(198\.18\.0\.1\)\)' "$out"
check "the card brought up is used by the second search" has '^second 8 80$' "$out"
check "the second search names both cards" \
    has '^multicast search: out of br0 \(198\.18\.0\.1\), br1 \(198\.19\.0\.1\)' "$out"
d0=$(dump "${socks[0]}" 0)
first10=$(grep -oE '"received":\[.*' <<<"$d0" | grep -oE '\{[^{}]*\}' | head -10)
check "one card: exactly ten searches of today's bytes from 198.18.0.1:60006" test \
    "$(count "\"localPort\":60007,\"fromIp\":\"198.18.0.1\",\"fromPort\":60006,\"toIp\":\"230.1.1.1\",\"size\":16,\"hex\":\"$search_hex\"" "$first10")" -eq 10
check "a br0 camera got each search's ten requests once (20)" test "$(count "$search_hex" "$d0")" -eq 20
d1=$(dump "${socks[1]}" 0)
check "a br1 camera got only the second search's ten, from br1's address" test \
    "$(count "\"fromIp\":\"198.19.0.1\",\"fromPort\":60006,\"toIp\":\"230.1.1.1\",\"size\":16,\"hex\":\"$search_hex\"" "$d1")" -eq 10

# 2. Both cards: 8 of 8 by multicast and by broadcast, once per request.
err=$("$qdxctl" search --json 2>&1 >"$QDX_FLEET_DIR/mc.json")
check "multicast: 8 cameras, 80 replies (once per request)" has 'found 8 cameras \(80 replies' "$err"
check "multicast: 8 rows" test "$(wc -l <"$QDX_FLEET_DIR/mc.json")" -eq 8
err=$("$qdxctl" search --broadcast --json 2>&1 >"$QDX_FLEET_DIR/bc.json")
check "broadcast: 8 cameras, 8 replies" has 'found 8 cameras \(8 replies' "$err"
d1=$(dump "${socks[1]}" 0)
check "broadcast: a br1 camera got one request, to 255.255.255.255 from br1's address" test \
    "$(count '"localPort":60011,"fromIp":"198.19.0.1","fromPort":60011,"toIp":"255.255.255.255","size":16' "$d1")" -eq 1

# 3. --interface: one card.
out=$("$qdxctl" --interface br1 search --json 2>/dev/null)
check "--interface br1: four cameras" test "$(wc -l <<<"$out")" -eq 4
check "--interface br1: all on br1's segment" test "$(count '"ip":"198\.19\.' "$out")" -eq 4
out=$("$qdxctl" search --interface=br0 --json 2>/dev/null)
check "--interface after the command: br0's four" test "$(count '"ip":"198\.18\.' "$out")" -eq 4
out=$("$qdxctl" --interface br0 search --interface br1 --json 2>/dev/null)
check "--interface twice: both cards, all eight" test "$(wc -l <<<"$out")" -eq 8

# 4. A multicast modify and a time sync reach a camera behind br1.
serial=$(grep -oE '"ip":"198\.19\.1\.1".*"serial":"[^"]*"' "$QDX_FLEET_DIR/mc.json" | grep -oE '"serial":"[^"]*"' | cut -d'"' -f4)
out=$("$qdxctl" modify --dns1 198.19.0.53 "$serial" 2>&1)
check "modify behind br1: taken ($out)" has 'settings changed' "$out"
check "modify behind br1: the camera holds it" has '"NetDns1":"198\.19\.0\.53"' "$(dump "${socks[1]}" 0)"
out=$("$qdxctl" timesync 2>&1)
check "time sync: sent" has 'time sync sent' "$out"
d1=$(dump "${socks[1]}" 0)
check "time sync: reached the camera behind br1, from br1's address" \
    has '"fromIp":"198\.19\.0\.1","fromPort":60006,"toIp":"230\.1\.1\.1","size":16,"hex":"746d7664d7010000' "$d1"

# 5. The simulator as a fair stand-in: a camera keeps answering after its
#    address changes, also to one outside every subnet of this computer (then
#    marked); replies go to port 60006, so a search whose port another program
#    holds hears nothing, and says who holds it.
serial_of() { grep -oE "\"ip\":\"$1\".*\"serial\":\"[^\"]*\"" "$QDX_FLEET_DIR/mc.json" |
              grep -oE '"serial":"[^"]*"' | cut -d'"' -f4; }
moved=$(serial_of 198.19.1.2)
outside=$(serial_of 198.18.1.2)
out=$("$qdxctl" modify --ip 198.19.7.7 --gateway 198.19.7.1 "$moved" 2>&1)
check "modify --ip within br1's subnet: taken" has 'settings changed' "$out"
out=$("$qdxctl" modify --ip 203.0.113.7 --gateway 203.0.113.1 "$outside" 2>&1)
check "modify --ip outside every subnet: taken" has 'settings changed' "$out"
err=$("$qdxctl" search --json 2>&1 >"$QDX_FLEET_DIR/moved.json")
json=$(cat "$QDX_FLEET_DIR/moved.json")
check "after the moves: still 8 of 8" has 'found 8 cameras \(80 replies' "$err"
check "the moved camera answers from its new address, on br1" \
    has "\"ip\":\"198\.19\.7\.7\".*\"serial\":\"$moved\".*\"card\":\"br1\",\"in_local_subnet\":true" "$json"
check "the camera outside every subnet answers, marked" \
    has "\"ip\":\"203\.0\.113\.7\".*\"serial\":\"$outside\".*\"card\":\"\",\"in_local_subnet\":false" "$json"
check "stderr says it needs re-addressing" has "^1 camera is not in this computer's subnets" "$err"
table=$("$qdxctl" search 2>/dev/null)
check "the table marks it" has "^203\.0\.113\.7 .* not in this computer's subnets" "$table"

"$sim" probe --quiet-ms=20000 --timeout-ms=20000 >/dev/null 2>&1 &
holder=$!
for _ in $(seq 400); do grep -q ':EA66 ' /proc/net/udp && break; sleep 0.05; done
err=$("$qdxctl" search 2>&1 >/dev/null)
rc=$?
kill "$holder" 2>/dev/null; wait "$holder" 2>/dev/null
check "port 60006 held: nothing heard (exit $rc)" test "$rc" -eq 1
check "port 60006 held: said at once, with who holds it" \
    has '^qdxctl search: UDP port 60006 is held by qdxsim \(pid [0-9]+\).*nothing was sent' "$err"
check "port 60006 held: points to doctor" has "^'qdxctl doctor' tells" "$err"

echo "$passed passed, $failures failed"
[[ $failures -eq 0 ]]
