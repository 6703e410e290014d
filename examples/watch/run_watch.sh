#!/usr/bin/env bash
# The watch as a site runs it, beside the simulated fleet that
# tests/fleet_net.sh started around this script (./dev run-watch): qdxctl
# watch, a Prometheus scraping it, and the answers of a few queries.
#   run_watch.sh QDXCTL
# Everything runs in the fleet's private namespaces; the Prometheus is the
# binary of Debian's package, started here and ended here (never its service).
set -euo pipefail

qdxctl=$1
here=$(cd "$(dirname "$0")" && pwd)
work=${QDX_FLEET_DIR:-$(mktemp -d)}
pids=()
stop_all() {
    local p
    for p in "${pids[@]}"; do
        kill "$p" 2>/dev/null || true
    done
    wait
}
trap stop_all EXIT

if [[ "$(readlink /proc/self/ns/net)" == "${QDX_HOST_NETNS:-$(readlink /proc/1/ns/net)}" ]]; then
    echo "run_watch: in the host's network namespace; refusing to run" >&2
    exit 2
fi

"$qdxctl" watch --every 10 --db "$work/watch.sqlite" --listen 127.0.0.1:9860 \
    >"$work/watch.jsonl" 2>"$work/watch.err" &
pids+=($!)
cp "$here/qdx-alerts.yml" "$work/"
sed -e "s/SITE/demo/" -e "s/scrape_interval: 15s/scrape_interval: 2s/" \
    "$here/prometheus-site.yml" >"$work/prometheus.yml"
prometheus --config.file="$work/prometheus.yml" --storage.tsdb.path="$work/tsdb" \
    --web.listen-address=127.0.0.1:9090 >"$work/prometheus.log" 2>&1 &
pids+=($!)

query() {
    curl -sf --get --data-urlencode "query=$1" http://127.0.0.1:9090/api/v1/query |
        python3 -c 'import json,sys
for r in json.load(sys.stdin)["data"]["result"]:
    labels = ",".join(k + "=" + v for k, v in sorted(r["metric"].items()) if k in ("software", "hardware", "serial", "outcome", "site"))
    print("   ", "{" + labels + "}" if labels else "", r["value"][1])'
}

want=${QDX_FLEET_CAMERAS:-0}
echo "waiting for Prometheus to see the $want cameras (a search takes about 6 s)..." >&2
for _ in $(seq 1 120); do
    [[ "$(query 'qdx_cameras' 2>/dev/null | awk '{print $NF}')" == "$want" ]] && break
    sleep 1
done
echo "qdx_cameras (the cameras that answer):"
query 'qdx_cameras'
echo "count by (software) (qdx_camera_info):"
query 'count by (software) (qdx_camera_info)'
echo "qdx_searches_total:"
query 'sum by (outcome) (qdx_searches_total)'
echo "the watch's first changes (stdout, one JSON line each):"
head -n 3 "$work/watch.jsonl"
