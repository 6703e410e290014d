#!/usr/bin/env bash
# One search through the main window by the Linux build and by the Windows
# build under Wine, on the same simulated cameras (run by tests/fleet_net.sh):
# the same rows, column for column (the Windows program's CR LF line ends
# checked and taken off).
#   tests/windows/orvelle_list_compare.sh LINUX_ORVELLE_LIST WINDOWS_ORVELLE_LIST.exe
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$QDX_FLEET_DIR
cameras=$QDX_FLEET_CAMERAS
[[ -x $1 ]] || { echo "FAIL: no Linux list program $1" >&2; exit 1; }
[[ -f $2 ]] || { echo "FAIL: no $2: build the Windows program first (./dev windows)" >&2; exit 1; }
QT_QPA_PLATFORM=offscreen "$1" "$cameras" >"$out/linux.txt"
"$here/wine_gui_run.sh" "$2" "$cameras" >"$out/windows.crlf"
status=0
if grep -qv $'\r$' "$out/windows.crlf"; then
    echo "FAIL: a line of the Windows list does not end in CR LF" >&2
    status=1
fi
tr -d '\r' <"$out/windows.crlf" >"$out/windows.txt"
rows=$(wc -l <"$out/linux.txt")
if [[ $rows -ne $cameras ]]; then
    echo "FAIL: the Linux window lists $rows rows for $cameras cameras" >&2
    status=1
fi
if diff -u "$out/linux.txt" "$out/windows.txt"; then
    echo "the main window lists the same $rows rows under Windows:"
    cat "$out/windows.txt"
else
    echo "FAIL: the main window lists otherwise under Windows" >&2
    status=1
fi
exit "$status"
