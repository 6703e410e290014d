#!/usr/bin/env bash
# Orvelle.exe itself under Wine: linked as a window program (no console window
# of its own), and, started from its folder on a display of its own, it opens
# its main window there. Runs in the private network namespace it is started
# in (by tests/netns_run.sh).
#   tests/windows/orvelle_exe_check.sh ORVELLE.exe
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exe=$1
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}
status=0
if [[ -z ${QDX_CHECKED:-} ]]; then
    subsystem=$("$objdump" -p "$exe" | grep '^Subsystem' || true)
    if [[ $subsystem =~ ^Subsystem[[:space:]]+0+2[[:space:]] ]]; then
        echo "Orvelle.exe is a window program (subsystem 2, no console)"
    else
        echo "FAIL: Orvelle.exe is not linked as a window program: $subsystem" >&2
        status=1
    fi
fi

# On a display of its own: wait for the main window ("Skarvel"), at most 240
# looks a quarter of a second apart, then end the program, its Wine and its
# wineserver (wine_run.sh's exit on TERM).
if [[ -z ${DISPLAY:-} ]]; then
    rc=0
    QDX_CHECKED=$status xvfb-run -a -s "-screen 0 1280x800x24 -dpi 96" "$0" "$@" || rc=$?
    exit "$rc"
fi
status=$((status | ${QDX_CHECKED:-0}))
state=$(mktemp -d "${TMPDIR:-/tmp}/qdx-wine-state.XXXXXX")
XDG_STATE_HOME=$state "$here/wine_run.sh" "$exe" &
pid=$!
# shellcheck disable=SC2317  # run by the trap
stop() {
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    rm -rf "$state"
}
trap stop EXIT
found=0
for _ in $(seq 240); do
    if xwininfo -root -tree 2>/dev/null | grep -q '"Skarvel"'; then
        found=1
        break
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.25
done
if ((found)); then
    echo "Orvelle.exe opened its main window:"
    xwininfo -root -tree | grep '"Skarvel"' | head -1
else
    echo "FAIL: Orvelle.exe showed no main window" >&2
    status=1
fi
exit "$status"
