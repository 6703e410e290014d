#!/usr/bin/env bash
# A Windows command-line program under Wine, as the command-line tests run
# qdxctl: what it writes to stdout and stderr must end every line with CR LF
# (the text mode of the Windows C runtime; no bare LF, no lone CR), and is passed
# on with LF line ends as it comes, line by line, so the tests read the very
# texts they read on Linux, also from a program that is still running. A line
# end of the other kind fails the run with status 99.
#
#   tests/windows/wine_cli.sh PROGRAM.exe [ARGS...]     (inside a private namespace)
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/qdx-wine-cli.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# Copies stdin to stdout a line at a time, each CR LF made LF; writes the first
# line that ends otherwise (a bare LF, or a CR not followed by LF) to $1.
crlf() {
    LC_ALL=C perl -e '
        binmode STDIN; binmode STDOUT; $| = 1;
        my $bad;
        while (my $line = <STDIN>) {
            $bad //= $line if $line =~ /\r(?!\n)/ || $line =~ /(?<!\r)\n\z/;
            $line =~ s/\r\n\z/\n/;
            print $line;
        }
        if (defined $bad) { open(my $f, ">", $ARGV[0]); print $f $bad; close($f); }
    ' "$1"
}

mkfifo "$scratch/out" "$scratch/err"
crlf "$scratch/bad-out" <"$scratch/out" &
out_pid=$!
crlf "$scratch/bad-err" <"$scratch/err" >&2 &
err_pid=$!
"$here/wine_run.sh" "$@" >"$scratch/out" 2>"$scratch/err"
rc=$?
wait "$out_pid" "$err_pid"
# Wine could not be set up: what wine_run.sh says of it is its own text.
[[ $rc -eq 2 && -e $scratch/bad-err && $(head -c 10 "$scratch/bad-err") == "wine_run: " ]] && exit 2

status=0
for stream in out err; do
    if [[ -e $scratch/bad-$stream ]]; then
        echo "wine_cli: std$stream of $1 has a line end other than CR LF:" \
            "$(od -An -c "$scratch/bad-$stream" | tr -s ' ' | head -c 300)" >&2
        status=99
    fi
done
[[ $status -eq 0 ]] || exit "$status"
exit "$rc"
