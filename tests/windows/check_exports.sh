#!/usr/bin/env bash
# The export table of qdxnet.dll: exactly the ten functions, by their plain names
# (no "_" before, no "@N" after, as __stdcall would decorate them on i686), and
# nothing else; it and the programs import only system DLLs (the runtimes are
# linked in); its import library gives each decorated symbol the plain name to
# import.
#   tests/windows/check_exports.sh OBJDUMP NM DLL IMPORT_LIBRARY PROGRAM.exe...
set -euo pipefail
objdump=$1 nm=$2 dll=$3 implib=$4
shift 4
fail=0
expected=$(printf '%s\n' QdxDeviceCamSearchBroadCast QdxDeviceCamSearchCleanGradeRes \
    QdxDeviceCamSearchCleanup QdxDeviceCamSearchModify QdxDeviceCamSearchMulticast \
    QdxDeviceCamSearchReboot QdxDeviceCamSearchReset QdxDeviceCamSearchStartup \
    QdxDeviceCamSearchTimeSynch QdxDeviceCamSearchUpgrade)
actual=$("$objdump" -p "$dll" |
    sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk '/^\t\[/ {print $NF}' | sort)
echo "exports of $dll:"
sed 's/^/  /' <<<"$actual"
if [[ $actual != "$expected" ]]; then
    echo "FAIL: the exports are not exactly the ten plain names:" >&2
    diff <(echo "$expected") <(echo "$actual") >&2 || true
    fail=1
fi
for image in "$dll" "$@"; do
    imports=$("$objdump" -p "$image" | awk '/DLL Name:/ {print $3}' | sort -u)
    echo "imports of $(basename "$image"): $(echo $imports)"
    while read -r name; do
        case "${name,,}" in
            kernel32.dll|msvcrt.dll|ws2_32.dll|iphlpapi.dll|qdxnet.dll) ;;
            *) echo "FAIL: $(basename "$image") needs $name beside it" >&2; fail=1 ;;
        esac
    done <<<"$imports"
done
# What a caller's compiler references: __imp_NAME on x86-64, __imp__NAME@N on
# i686 (__stdcall); each must import the plain name.
if "$objdump" -f "$dll" | grep -q 'pei-i386'; then
    symbols=$("$nm" "$implib" | awk '$2 == "I" || $2 == "T" {print $3}' | grep '^__imp__Qdx' | sort)
    count=$(grep -c '@[0-9]*$' <<<"$symbols" || true)
    [[ $count -eq 10 ]] || { echo "FAIL: the import library has $count decorated __stdcall symbols, not 10" >&2; fail=1; }
    if "$objdump" -s -j .idata\$6 "$implib" 2>/dev/null | grep -q '@'; then
        echo "FAIL: the import library imports decorated names" >&2; fail=1
    fi
else
    symbols=$("$nm" "$implib" | awk '$2 == "I" {print $3}' | grep '^__imp_Qdx' | sort)
    count=$(wc -l <<<"$symbols")
    [[ $count -eq 10 ]] || { echo "FAIL: the import library has $count symbols, not 10" >&2; fail=1; }
fi
echo "import library symbols:"
sed 's/^/  /' <<<"$symbols"
exit "$fail"
