#!/usr/bin/env bash
# The same search by the Linux qdxctl and by qdxctl.exe under Wine, on the same
# simulated cameras (run by tests/fleet_net.sh): the same list, line for line
# (qdxctl.exe's CR LF line ends checked and taken off by wine_cli.sh), plain and
# as JSON.
#   tests/windows/search_compare.sh LINUX_QDXCTL WINDOWS_QDXCTL.exe
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$QDX_FLEET_DIR
status=0
for form in "" "--json"; do
    # shellcheck disable=SC2086
    "$1" search $form >"$out/linux.txt"
    # shellcheck disable=SC2086
    "$here/wine_cli.sh" "$2" search $form >"$out/windows.txt"
    lines=$(wc -l <"$out/linux.txt")
    if diff -u "$out/linux.txt" "$out/windows.txt"; then
        echo "search $form: the same $lines lines"
    else
        echo "FAIL: search $form lists otherwise under Windows" >&2
        status=1
    fi
done
# The plain list: a header and one line per camera.
[[ $(wc -l <"$out/linux.txt") -ge 1 ]] || { echo "FAIL: nothing listed" >&2; status=1; }
exit "$status"
