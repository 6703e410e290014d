#!/usr/bin/env bash
# Runs a Windows program under Wine in the private network namespace this script
# is started in (by tests/netns_run.sh or tests/fleet_net.sh), never elsewhere.
#
#   tests/windows/wine_run.sh PROGRAM.exe [ARGS...]
#
# Wine's sockets belong to its wineserver process, not to the program: a
# wineserver started anywhere else would send the program's traffic from there.
# So each run has a Wine prefix of its own (a wineserver serves one prefix) and
# starts that prefix's wineserver here, in the namespace, before the program;
# it is ready once its socket exists. The prefix is a hard-linked copy of a
# template made once (wineboot, itself in a private namespace), with its
# registry files copied, so that a run costs no more than a second.
#
# The exit status is the program's; 2 when Wine could not be set up.
#   QDX_WINE_TEMPLATE  where the template prefix lives
#                      (default ${XDG_CACHE_HOME:-~/.cache}/qdx-wine/<wine version>)
#   QDX_WINE_KEEP=1    keep the run's prefix (its path is printed)
set -euo pipefail

die() { echo "wine_run: $*" >&2; exit 2; }

[[ $# -gt 0 ]] || die "no program to run"
self_ns=$(readlink /proc/self/ns/net)
if [[ $self_ns == "$(readlink /proc/1/ns/net)" || $self_ns == "${QDX_HOST_NETNS:-}" ]]; then
    die "in the host's network namespace; run me through tests/netns_run.sh or tests/fleet_net.sh"
fi
command -v wine >/dev/null && command -v wineserver >/dev/null ||
    die "needs wine (apt-get install wine wine64 wine32:i386; ./dev windows installs them)"

export WINEDEBUG=${WINEDEBUG:--all}
# No Mono, no Gecko: nothing of ours needs them, and their installers would ask.
export WINEDLLOVERRIDES="mscoree,mshtml="

version=$(wine --version)
template=${QDX_WINE_TEMPLATE:-${XDG_CACHE_HOME:-$HOME/.cache}/qdx-wine/${version// /_}}
if [[ ! -e $template/.ready ]]; then
    mkdir -p "$(dirname "$template")"
    exec 9>"$template.lock"
    flock 9
    if [[ ! -e $template/.ready ]]; then
        rm -rf "$template"
        # In a namespace of its own, so that its wineserver is gone with it.
        WINEPREFIX=$template unshare --net sh -c 'wineboot -i && wineserver -w' >/dev/null 2>&1 ||
            die "wineboot could not make the template prefix $template"
        touch "$template/.ready"
    fi
    flock -u 9
    exec 9>&-
fi

prefix=$(mktemp -d "${TMPDIR:-/tmp}/qdx-wine.XXXXXX")
server_pid=""
finish() {
    local rc=$?
    trap - EXIT INT TERM HUP
    if [[ -n $server_pid ]]; then
        WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
        for _ in $(seq 100); do
            kill -0 "$server_pid" 2>/dev/null || break
            sleep 0.05
        done
        kill -KILL "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    if [[ ${QDX_WINE_KEEP:-0} == 1 ]]; then
        echo "wine_run: prefix kept in $prefix" >&2
    else
        rm -rf "$prefix"
    fi
    exit "$rc"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

cp -al "$template/." "$prefix/"
rm -f "$prefix/.ready"
for reg in "$prefix"/*.reg; do
    cp --remove-destination "$template/$(basename "$reg")" "$reg"
done
export WINEPREFIX=$prefix
# QDX_WINE_UNMANAGED=1: Wine keeps its windows to itself instead of handing
# them to a window manager. A test's Xvfb has none, and Wine would wait 2 s for
# a manager's word each time a window is hidden or closed.
if [[ ${QDX_WINE_UNMANAGED:-0} == 1 ]]; then
    printf '\n[Software\\\\Wine\\\\X11 Driver] 1700000000\n"Managed"="N"\n' >>"$prefix/user.reg"
fi

# The prefix's wineserver, here and now; ready once its socket exists:
# server-DEV-INODE/socket, after the prefix directory, in /tmp/.wine-UID or (as
# Debian builds Wine) in the directory under $TMPDIR (else /tmp) that the
# prefix's file "wineserver" names.
wineserver -f -p >/dev/null 2>&1 &
server_pid=$!
server_name=$(printf 'server-%x-%x' "$(stat -c %d "$prefix")" "$(stat -c %i "$prefix")")
server_socket() {
    local top
    top=/tmp/.wine-$(id -u)
    [[ -r $prefix/wineserver ]] && top=${TMPDIR:-/tmp}/$(head -c 64 "$prefix/wineserver")
    [[ -S $top/$server_name/socket ]]
}
# A busy machine may take long to start it; only a server that never comes
# up ends the run.
for _ in $(seq 2400); do
    server_socket && break
    kill -0 "$server_pid" 2>/dev/null || die "wineserver ended at once"
    sleep 0.025
done
server_socket || die "wineserver not ready after 60 s"

# In the background, so that a TERM for this script is taken at once (the
# trap's exit ends the prefix's wineserver, and with it the program and Wine's
# own processes) rather than after the program, which may never end by itself.
set +e
wine "$@" <&0 &
wine_pid=$!
wait "$wine_pid"
rc=$?
set -e
exit "$rc"
