#!/usr/bin/env bash
# Many sites, one Prometheus: three simulated fleets in three namespaces, a
# watch and a site Prometheus beside each, and one central Prometheus that
# federates the three (/federate) and answers "all cameras of every site".
#
#   watch_federation.sh QDXCTL QDXSIM CONFIG_DIR
#
# Runs inside the private namespace netns_run.sh makes (the central side);
# the sites are namespaces of its own, joined to it by veth pairs, and are
# deleted again on every way out. Nothing here reaches the host's network.
set -euo pipefail

qdxctl=$1
qdxsim=$2
configs=$3

if [[ "$(readlink /proc/self/ns/net)" == "$(readlink /proc/1/ns/net)" ]]; then
    echo "watch_federation: in the host's network namespace; refusing to run" >&2
    exit 2
fi
command -v prometheus >/dev/null || { echo "watch_federation: needs prometheus" >&2; exit 77; }

prefix=qwfed-$$
work=$(mktemp -d)
pids=()
cleanup() {
    local p
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
    for n in 1 2 3; do ip netns delete "$prefix-s$n" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

# Polls until the command succeeds (never a bare sleep for readiness).
wait_for() {
    local bound=$1; shift
    local end=$((SECONDS + bound))
    until "$@" >/dev/null 2>&1; do
        [[ $SECONDS -lt $end ]] || return 1
        sleep 0.5
    done
}

cp "$configs/qdx-alerts.yml" "$work/"
fast=(-e "s/scrape_interval: 15s/scrape_interval: 1s/")
cameras=(2 3 4)
for n in 1 2 3; do
    ns=$prefix-s$n
    ip netns add "$ns"
    ip link add "fed$n" type veth peer name eth0 netns "$ns"
    ip addr add "198.18.10$n.1/24" dev "fed$n"
    ip link set "fed$n" up
    ip -n "$ns" addr add "198.18.10$n.2/24" dev eth0
    ip -n "$ns" link set eth0 up
    ip -n "$ns" link set lo up
    # The site's cameras live on its loopback, as in the other fleet tests.
    ip -n "$ns" route add 224.0.0.0/4 dev lo
    ip -n "$ns" route add local 198.19.250.0/24 dev lo src 127.0.0.1
    first=198.19.250.$((n * 50 + 1))
    ip netns exec "$ns" "$qdxsim" --count="${cameras[n-1]}" --first-ip="$first" \
        --ready-file="$work/sim$n.ready" >"$work/sim$n.log" 2>&1 &
    pids+=($!)
    wait_for 30 test -e "$work/sim$n.ready"
    # The watch serves on the site's loopback only; the site's Prometheus
    # scrapes it there and serves the central one on the veth.
    ip netns exec "$ns" env XDG_STATE_HOME="$work/state$n" "$qdxctl" watch --every 7 \
        --db "$work/watch$n.sqlite" --listen 127.0.0.1:9860 >"$work/watch$n.out" 2>"$work/watch$n.err" &
    pids+=($!)
    sed "${fast[@]}" -e "s/SITE/site-$n/" "$configs/prometheus-site.yml" >"$work/site$n.yml"
    ip netns exec "$ns" prometheus --config.file="$work/site$n.yml" \
        --storage.tsdb.path="$work/tsdb$n" --web.listen-address="198.18.10$n.2:9090" \
        >"$work/prom$n.log" 2>&1 &
    pids+=($!)
done

sed "${fast[@]}" -e "s/site-a:9090/198.18.101.2:9090/" -e "s/site-b:9090/198.18.102.2:9090/" \
    -e "s/site-c:9090/198.18.103.2:9090/" "$configs/prometheus-central.yml" >"$work/central.yml"
prometheus --config.file="$work/central.yml" --storage.tsdb.path="$work/tsdb-central" \
    --web.listen-address=127.0.0.1:9090 >"$work/central.log" 2>&1 &
pids+=($!)

query() {
    curl -sf --get --data-urlencode "query=$1" http://127.0.0.1:9090/api/v1/query |
        python3 -c 'import json,sys; r=json.load(sys.stdin)["data"]["result"]; print(" ".join(sorted(x["metric"].get("site","")+"="+x["value"][1] for x in r)))'
}
answer_is() { [[ "$(query "$1")" == "$2" ]]; }

total=$(( cameras[0] + cameras[1] + cameras[2] ))
if ! wait_for 120 answer_is 'sum(qdx_cameras)' "=$total"; then
    echo "watch_federation: the central Prometheus did not see $total cameras: $(query 'sum(qdx_cameras)')" >&2
    tail -n 5 "$work"/watch*.err "$work"/central.log >&2 || true
    exit 1
fi
by_site=$(query 'count by (site) (qdx_camera_up == 1)')
echo "all cameras of every site: $total; by site: $by_site"
[[ "$by_site" == "site-1=2 site-2=3 site-3=4" ]] || { echo "watch_federation: by site: $by_site" >&2; exit 1; }
