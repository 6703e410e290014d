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
# Each of them under the version node QDXNET_1.0, as its default version.
unversioned=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[A-Za-z]$/ && $2 != "A" {print $3}' \
    | grep -v '@@QDXNET_1\.0$' || true)
if [[ -n "$unversioned" ]]; then
    echo "exports outside QDXNET_1.0:"; echo "$unversioned"
    exit 1
fi
soname=$(objdump -p "$lib" | awk '$1 == "SONAME" {print $2}')
[[ "$soname" == "libqdxnet.so.1" ]] || { echo "SONAME is '$soname'"; exit 1; }
echo "ten exports in QDXNET_1.0, SONAME $soname"
