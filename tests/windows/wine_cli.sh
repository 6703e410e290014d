#!/usr/bin/env bash
# A Windows command-line program under Wine, as the command-line tests run
# qdxctl: what it writes to stdout and stderr must end every line with CR LF
# (the text mode of the Windows C runtime; no bare LF, no lone CR), and is passed
# on with LF line ends, so the tests compare the very texts they compare on
# Linux. A line end of the other kind fails the run with status 99.
#
#   tests/windows/wine_cli.sh PROGRAM.exe [ARGS...]     (inside a private namespace)
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/qdx-wine-cli.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

"$here/wine_run.sh" "$@" >"$scratch/out" 2>"$scratch/err"
rc=$?

status=0
for stream in out err; do
    if ! perl -0777 -ne 'exit((/(?<!\r)\n/ || /\r(?!\n)/) ? 1 : 0)' "$scratch/$stream"; then
        echo "wine_cli: std$stream of $1 has a line end other than CR LF" >&2
        status=99
    fi
done
tr -d '\r' <"$scratch/out"
tr -d '\r' <"$scratch/err" >&2
[[ $status -eq 0 ]] || exit "$status"
exit "$rc"
