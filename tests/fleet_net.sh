#!/usr/bin/env bash
# Builds a private network of simulated cameras, runs one command on it, and
# tears it all down again (also on failure and on Ctrl-C).
#
#   tests/fleet_net.sh [options] [--] COMMAND [ARGS...]
#
#   --cameras N       cameras in all (10)
#   --per-ns K        cameras per camera namespace, one address each (50)
#   --segments 1|2    one bridge, or two separate segments (two bridges) (1)
#   --sim PATH        the qdxsim binary ($QDXSIM, else build/sim/qdxsim)
#   --sim-args "..."  more qdxsim options for every camera namespace (fault switches)
#   --ready-timeout S seconds to wait for every fleet to be ready (120)
#   -q                say less
#
# Layout (names carry this script's pid, so parallel runs never collide):
#   qfleet-PID-h       the host namespace: COMMAND runs here. Bridge br0 with
#                      198.18.0.1/16 (and br1 with 198.19.0.1/16 for a second
#                      segment); default route and 224.0.0.0/4 on br0.
#   qfleet-PID-cN      camera namespaces: eth0 (a veth whose other end is a port
#                      of the bridge), one address per camera (198.18.1.1 on,
#                      198.19.1.1 on for the second segment), default route via
#                      the bridge, 224.0.0.0/4 on eth0, and one qdxsim serving
#                      its cameras (with --broadcast).
#
# COMMAND sees:
#   QDX_FLEET_PREFIX   the namespace name prefix (qfleet-PID)
#   QDX_FLEET_DIR      a scratch directory, removed at the end
#   QDX_FLEET_SOCKETS  the control sockets of every qdxsim, space-separated
#                      (qdxsim ctl SOCKET dump)
#   QDX_FLEET_CAMERAS  the number of cameras
#   QDX_FLEET_FIRST_IPS the first camera address of each segment
#   QDX_HOST_NETNS     the namespace this script started in (the socket tests'
#                      guard refuses to run there)
# The exit status is COMMAND's; 2 when the network could not be built, 77 when
# not run as root (ctest counts that as skipped).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")

cameras=10
per_ns=50
segments=1
sim=${QDXSIM:-$root/build/sim/qdxsim}
sim_args=""
ready_timeout=120
quiet=0

say() { [[ $quiet -eq 1 ]] || echo "fleet_net: $*" >&2; }
die() { echo "fleet_net: $*" >&2; exit 2; }

while [[ $# -gt 0 ]]; do
    case "$1" in
        --cameras) cameras=$2; shift 2 ;;
        --per-ns) per_ns=$2; shift 2 ;;
        --segments) segments=$2; shift 2 ;;
        --sim) sim=$2; shift 2 ;;
        --sim-args) sim_args=$2; shift 2 ;;
        --ready-timeout) ready_timeout=$2; shift 2 ;;
        -q) quiet=1; shift ;;
        -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
        --) shift; break ;;
        -*) die "unknown option $1 (try --help)" ;;
        *) break ;;
    esac
done
[[ $# -gt 0 ]] || die "no command to run (try --help)"
[[ $cameras =~ ^[1-9][0-9]*$ && $per_ns =~ ^[1-9][0-9]*$ ]] || die "--cameras and --per-ns take positive numbers"
[[ $segments == 1 || $segments == 2 ]] || die "--segments takes 1 or 2"
(( per_ns <= 250 )) || die "--per-ns at most 250"

if [[ $EUID -ne 0 ]]; then
    echo "fleet_net: needs root: 'ip netns' creates named network namespaces" \
         "(try: sudo $0 ...)" >&2
    exit 77
fi
for tool in ip timeout; do
    command -v $tool >/dev/null || die "needs $tool (iproute2, coreutils)"
done
[[ -x $sim ]] || die "no qdxsim at $sim (build it: cmake --build build --target qdxsim, or --sim PATH)"

prefix=qfleet-$$
host=$prefix-h
dir=$(mktemp -d "/tmp/$prefix.XXXXXX")
made=()      # namespaces, in the order made
pids=()      # qdxsim processes
sockets=()

cmd_pid=""

cleanup() {
    local rc=$?
    trap - EXIT INT TERM HUP
    if [[ -n $cmd_pid ]]; then
        kill -TERM "$cmd_pid" 2>/dev/null || true
        wait "$cmd_pid" 2>/dev/null || true
    fi
    for pid in "${pids[@]}"; do
        kill -TERM "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        # A fleet that does not stop within five seconds is killed.
        for _ in $(seq 50); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    local ns
    for ((k = ${#made[@]} - 1; k >= 0; k--)); do
        ns=${made[$k]}
        ip netns del "$ns" 2>/dev/null || echo "fleet_net: could not delete namespace $ns" >&2
    done
    rm -rf "$dir"
    exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

make_ns() {
    ip netns add "$1" || die "cannot create namespace $1"
    made+=("$1")
    ip -n "$1" link set lo up
}

# ---- build ----
started=$(date +%s.%N)
QDX_HOST_NETNS=$(readlink /proc/self/ns/net)
export QDX_HOST_NETNS

make_ns "$host"
first_ips=()
for ((s = 0; s < segments; s++)); do
    ip -n "$host" link add "br$s" type bridge mcast_snooping 0
    ip -n "$host" addr add "198.$((18 + s)).0.1/16" dev "br$s"
    ip -n "$host" link set "br$s" up
    first_ips+=("198.$((18 + s)).1.1")
done
ip -n "$host" route add default dev br0
ip -n "$host" route add 224.0.0.0/4 dev br0

# Camera k of segment s has address 198.(18+s).(1 + k/250).(1 + k%250).
camera_ip() { echo "198.$((18 + $1)).$((1 + $2 / 250)).$((1 + $2 % 250))"; }

namespaces=$(( (cameras + per_ns - 1) / per_ns ))
declare -A seg_next=()
for ((s = 0; s < segments; s++)); do seg_next[$s]=0; done
placed=0
for ((n = 0; n < namespaces; n++)); do
    s=$(( n % segments ))
    count=$(( cameras - placed < per_ns ? cameras - placed : per_ns ))
    ns=$prefix-c$n
    make_ns "$ns"
    ip -n "$host" link add "vc$n" type veth peer name eth0 netns "$ns"
    ip -n "$host" link set "vc$n" master "br$s" up
    batch="$dir/addr-$n"
    : > "$batch"
    first=""
    for ((k = 0; k < count; k++)); do
        ip=$(camera_ip "$s" $(( seg_next[$s] + k )))
        [[ -n $first ]] || first=$ip
        echo "addr add $ip/16 dev eth0" >> "$batch"
    done
    ip -n "$ns" -batch "$batch"
    ip -n "$ns" link set eth0 up
    ip -n "$ns" route add default via "198.$((18 + s)).0.1" dev eth0
    ip -n "$ns" route add 224.0.0.0/4 dev eth0
    echo "$ns $s $first $count $((placed + 1))" >> "$dir/plan"
    seg_next[$s]=$(( seg_next[$s] + count ))
    placed=$(( placed + count ))
done

# ---- nothing can leave ----
# Every namespace is ours, holds only loopback, our bridges and veths whose
# other end is in one of our namespaces, and only addresses of 127.0.0.0/8 and
# 198.18.0.0/15.
check_sealed() {
    local ns=$1 line name kind peer
    [[ $(ip netns exec "$ns" readlink /proc/self/ns/net) != "$QDX_HOST_NETNS" ]] ||
        die "namespace $ns is the host's"
    while read -r line; do
        name=$(awk -F': ' '{print $2}' <<<"$line"); name=${name%%@*}
        kind=$(ip -n "$ns" -d -o link show dev "$name" | grep -oE ' (veth|bridge) ' | tr -d ' ' || true)
        if [[ $name == lo ]]; then continue; fi
        case "$kind" in
            bridge) [[ $ns == "$host" ]] || die "unexpected bridge $name in $ns" ;;
            veth)
                peer=$(grep -oE 'link-netns [^ ]+' <<<"$line" | awk '{print $2}' || true)
                [[ $peer == "$prefix"-* ]] || die "veth $name in $ns leads outside our namespaces"
                ;;
            *) die "unexpected interface $name in $ns" ;;
        esac
    done < <(ip -n "$ns" -o link show)
    while read -r addr; do
        case "$addr" in
            127.*|198.18.*|198.19.*) ;;
            *) die "address $addr in $ns is outside 127.0.0.0/8 and 198.18.0.0/15" ;;
        esac
    done < <(ip -n "$ns" -o -4 addr show | awk '{print $4}' | cut -d/ -f1)
}
for ns in "${made[@]}"; do
    check_sealed "$ns"
done

# ---- fleets ----
while read -r ns s first count number; do
    sock="$dir/$ns.sock"
    # shellcheck disable=SC2086
    ip netns exec "$ns" "$sim" --count "$count" --first-ip "$first" --first-number "$number" \
        --broadcast --control "$sock" --ready-file "$dir/$ns.ready" $sim_args \
        > "$dir/$ns.log" 2>&1 &
    pids+=($!)
    sockets+=("$sock")
done < "$dir/plan"

# Ready once every fleet has written its ready file; a fleet that died is
# reported at once.
deadline=$(( $(date +%s) + ready_timeout ))
while :; do
    waiting=0
    k=0
    while read -r ns _; do
        if [[ ! -e $dir/$ns.ready ]]; then
            waiting=$((waiting + 1))
            if ! kill -0 "${pids[$k]}" 2>/dev/null; then
                echo "fleet_net: qdxsim in $ns ended before it was ready:" >&2
                sed 's/^/  /' "$dir/$ns.log" >&2
                exit 2
            fi
        fi
        k=$((k + 1))
    done < "$dir/plan"
    [[ $waiting -gt 0 ]] || break
    (( $(date +%s) < deadline )) || die "$waiting fleets not ready after ${ready_timeout} s"
    sleep 0.05
done
ready=$(date +%s.%N)
say "$cameras cameras in $namespaces namespaces on $segments segment(s) ready in" \
    "$(awk -v a="$started" -v b="$ready" 'BEGIN { printf "%.2f", b - a }') s"

export QDX_FLEET_PREFIX=$prefix QDX_FLEET_DIR=$dir QDX_FLEET_CAMERAS=$cameras
export QDX_FLEET_SOCKETS="${sockets[*]}" QDX_FLEET_FIRST_IPS="${first_ips[*]}"
export QDX_FLEET_READY_SECONDS
QDX_FLEET_READY_SECONDS=$(awk -v a="$started" -v b="$ready" 'BEGIN { printf "%.3f", b - a }')

# ---- the command ----
# In the background with our stdin, so that a signal to this script is acted
# on at once (a foreground child would hold the trap until it ended).
set +e
ip netns exec "$host" "$@" <&0 &
cmd_pid=$!
wait "$cmd_pid"
rc=$?
cmd_pid=""
set -e
exit "$rc"
