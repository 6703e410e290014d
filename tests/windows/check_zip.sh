#!/usr/bin/env bash
# The zip a user unpacks on Windows: one folder named as the zip, with the
# library, its import library, .def and headers, qdxctl.exe, the README and the
# notices of what is linked in; with --orvelle also the program, Qt's DLLs, the
# plugins and Chinese texts qt.conf points at, and Qt's licence texts. Every
# program and DLL in it must find each DLL it imports either among Windows' own
# or in the folder itself (Windows looks beside the program, also for a
# plugin's), and nothing of the tests' may ship.
#   tests/windows/check_zip.sh OBJDUMP ZIP [--orvelle]
set -euo pipefail
objdump=$1 zip=$2 orvelle=${3:-}
[[ -f $zip ]] || { echo "FAIL: no $zip (cmake --build <dir> --target windows_zip makes it)" >&2; exit 1; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/qdx-zip.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
unzip -q "$zip" -d "$scratch"
top=$(basename "$zip" .zip)
fail=0
say() { echo "FAIL: $*" >&2; fail=1; }

[[ $(find "$scratch" -mindepth 1 -maxdepth 1 | wc -l) -eq 1 && -d $scratch/$top ]] ||
    say "the zip holds more than the one folder $top/"
root=$scratch/$top
need=(qdxnet.dll libqdxnet.dll.a qdxctl.exe qdxnet.h qdxnet_wire.h README.txt
      THIRD-PARTY-gcc-mingw-w64-base.txt THIRD-PARTY-libz-mingw-w64-dev.txt)
[[ -n $(find "$root" -maxdepth 1 -name 'qdxnet*.def') ]] || say "no .def for the DLL"
[[ -n $(find "$root" -maxdepth 1 -name 'THIRD-PARTY-mingw-w64-*-dev.txt') ]] ||
    say "no notice of the mingw-w64 runtime"
if [[ $orvelle == --orvelle ]]; then
    need+=(Orvelle.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll qt.conf
           plugins/platforms/qwindows.dll plugins/styles/qwindowsvistastyle.dll
           translations/qtbase_zh_CN.qm licenses/qt/LGPL-3.0-only.txt)
    grep -qsx 'Plugins = plugins' "$root/qt.conf" || say "qt.conf does not point at plugins/"
    grep -qsx 'Translations = translations' "$root/qt.conf" ||
        say "qt.conf does not point at translations/"
    grep -q 'GNU LESSER GENERAL PUBLIC LICENSE' "$root/licenses/qt/LGPL-3.0-only.txt" 2>/dev/null ||
        say "Qt's LGPL-3 text is not in licenses/qt/"
fi
for f in "${need[@]}"; do
    [[ -s $root/$f ]] || say "no $f"
done
[[ -z $(find "$root" -iname 'Qt6Test*' -o -iname '*_test.exe') ]] || say "a test's file ships"

# Windows' own DLLs that what we ship may import (api-ms-win-* are its API sets).
system='^(kernel32|user32|gdi32|shell32|ole32|oleaut32|advapi32|authz|mpr|netapi32|userenv|version|winmm|ws2_32|iphlpapi|msvcrt|comdlg32|imm32|dwmapi|uxtheme|shcore|shlwapi|wtsapi32|d3d9|d3d11|dxgi|api-ms-win-.*)\.dll$'
shipped=$(find "$root" -maxdepth 1 -iname '*.dll' -printf '%f\n' | tr '[:upper:]' '[:lower:]')
while IFS= read -r image; do
    while IFS= read -r dll; do
        lower=${dll,,}
        [[ $lower =~ $system ]] && continue
        grep -qxF "$lower" <<<"$shipped" || say "${image#"$root"/} needs $dll, which is not in the zip"
    done < <("$objdump" -p "$image" | awk '/DLL Name:/ {print $3}')
done < <(find "$root" -iname '*.dll' -o -iname '*.exe')
count=$(find "$root" -type f | wc -l)
[[ $fail -eq 0 ]] && echo "$(basename "$zip"): $count files, every import found"
exit "$fail"
