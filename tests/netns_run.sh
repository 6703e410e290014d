#!/usr/bin/env bash
# Runs a command inside a private network namespace of its own: loopback up,
# multicast (224.0.0.0/4) and the limited broadcast routed on lo. Nothing the
# command sends can reach a real network.
#   tests/netns_run.sh COMMAND [ARGS...]
set -euo pipefail

if [[ "${QDX_NETNS_INNER:-}" != "1" ]]; then
    if ! command -v unshare >/dev/null || ! command -v ip >/dev/null; then
        echo "netns_run: needs unshare (util-linux) and ip (iproute2)" >&2
        exit 2
    fi
    QDX_HOST_NETNS=$(readlink /proc/self/ns/net)
    export QDX_HOST_NETNS
    if [[ $EUID -eq 0 ]]; then
        exec unshare --net env QDX_NETNS_INNER=1 "$0" "$@"
    elif unshare --user --map-root-user --net true 2>/dev/null; then
        exec unshare --user --map-root-user --net env QDX_NETNS_INNER=1 "$0" "$@"
    fi
    echo "netns_run: cannot create a private network namespace: run as root," \
         "or allow unprivileged user namespaces (sysctl kernel.unprivileged_userns_clone=1)" >&2
    exit 2
fi

unset QDX_NETNS_INNER
if [[ "$(readlink /proc/self/ns/net)" == "${QDX_HOST_NETNS:-}" ]]; then
    echo "netns_run: still in the host's network namespace; refusing to run" >&2
    exit 2
fi
ip link set lo up
ip route add 224.0.0.0/4 dev lo
ip route add 255.255.255.255/32 dev lo
# Addresses a simulated camera on lo may move to: every one of them is local.
# What is sent to them leaves from 127.0.0.1, as to 127.0.1.x: from the
# address itself, a reply would go to the camera's own socket.
ip route add local 198.19.250.0/24 dev lo src 127.0.0.1
exec "$@"
