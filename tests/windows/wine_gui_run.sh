#!/usr/bin/env bash
# Runs a window program built for Windows under Wine on a display of its own
# (Xvfb, at 96 dpi as the layout's pixel sizes assume), in the private network
# namespace this script is started in (wine_run.sh refuses any other), with a
# fresh state folder of its own, so that nobody's journal is touched.
#
#   tests/windows/wine_gui_run.sh PROGRAM.exe [ARGS...]
#
# The exit status is the program's; 2 when Xvfb or Wine could not be set up.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
command -v xvfb-run >/dev/null ||
    { echo "wine_gui_run: needs xvfb-run (apt-get install xvfb xauth)" >&2; exit 2; }
state=$(mktemp -d "${TMPDIR:-/tmp}/qdx-wine-state.XXXXXX")
trap 'rm -rf "$state"' EXIT
export XDG_STATE_HOME=$state
rc=0
xvfb-run -a -s "-screen 0 1280x800x24 -dpi 96" "$here/wine_run.sh" "$@" || rc=$?
exit "$rc"
