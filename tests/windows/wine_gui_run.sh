#!/usr/bin/env bash
# Runs a window program built for Windows under Wine on a display of its own
# (Xvfb, at 96 dpi as the layout's pixel sizes assume), in the private network
# namespace this script is started in (wine_run.sh refuses any other), with a
# fresh state folder of its own, so that nobody's journal is touched.
#
#   tests/windows/wine_gui_run.sh PROGRAM.exe [ARGS...]
#   QDX_QTEST=1   PROGRAM is a QTest program: its log is shown
#   QDX_QTEST_SKIP="F1 F2"  ...and its test functions F1, F2 are not run (each
#                 must exist: an exclusion that names nothing is an error)
#
#   QDX_WINE_UNMANAGED=1  Wine's windows without a window manager (wine_run.sh)
#
# The exit status is the program's; 2 when Xvfb or Wine could not be set up.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
command -v xvfb-run >/dev/null ||
    { echo "wine_gui_run: needs xvfb-run (apt-get install xvfb xauth)" >&2; exit 2; }
state=$(mktemp -d "${TMPDIR:-/tmp}/qdx-wine-state.XXXXXX")
trap 'rm -rf "$state"' EXIT
export XDG_STATE_HOME=$state
# Qt's own messages (a warning, a fatal error) to stderr, not the debugger.
export QT_FORCE_STDERR_LOGGING=1
# A QTest program (QDX_QTEST=1) under Wine writes its log to the debugger
# only, whatever the environment says: it goes to a file, shown afterwards.
log=()
[[ ${QDX_QTEST:-0} == 1 ]] && log=(-o "$state/qtest.txt,txt")
xvfb=(xvfb-run -a -s "-screen 0 1280x800x24 -dpi 96")
# QTest has no way to leave a function out: the others are named instead.
if [[ -n ${QDX_QTEST_SKIP:-} ]]; then
    if ! listed=$("${xvfb[@]}" "$here/wine_run.sh" "$1" -functions | tr -d '\r'); then
        echo "wine_gui_run: $1 could not list its test functions" >&2
        exit 2
    fi
    functions=()
    for f in $listed; do
        f=${f%"()"}
        [[ " $QDX_QTEST_SKIP " == *" $f "* ]] || functions+=("$f")
    done
    for f in $QDX_QTEST_SKIP; do
        [[ $'\n'$listed$'\n' == *$'\n'"$f()"$'\n'* ]] ||
            { echo "wine_gui_run: no test function $f to leave out" >&2; exit 2; }
    done
    set -- "$1" "${functions[@]}" "${@:2}"
fi
rc=0
"${xvfb[@]}" "$here/wine_run.sh" "$@" "${log[@]}" || rc=$?
if [[ ${QDX_QTEST:-0} == 1 ]]; then
    cat "$state/qtest.txt" 2>/dev/null || echo "wine_gui_run: the test wrote no log" >&2
fi
exit "$rc"
