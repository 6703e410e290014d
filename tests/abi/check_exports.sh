#!/usr/bin/env bash
# The shared library exports exactly the ten functions, under their plain names.
set -euo pipefail
lib=$1
expected="QdxDeviceCamSearchBroadCast
QdxDeviceCamSearchCleanGradeRes
QdxDeviceCamSearchCleanup
QdxDeviceCamSearchModify
QdxDeviceCamSearchMulticast
QdxDeviceCamSearchReboot
QdxDeviceCamSearchReset
QdxDeviceCamSearchStartup
QdxDeviceCamSearchTimeSynch
QdxDeviceCamSearchUpgrade"
actual=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[A-Za-z]$/ && $2 != "A" {print $3}' | sed 's/@.*//' | sort)
if [[ "$actual" != "$expected" ]]; then
    echo "exports differ:"; diff <(echo "$expected") <(echo "$actual") || true
    exit 1
fi
soname=$(objdump -p "$lib" | awk '$1 == "SONAME" {print $2}')
[[ "$soname" == "libqdxnet.so.1" ]] || { echo "SONAME is '$soname'"; exit 1; }
echo "ten exports, SONAME $soname"
