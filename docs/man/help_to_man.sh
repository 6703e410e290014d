#!/usr/bin/env bash
# Renders a tool's --help texts as a short manual page, so the page can never
# drift from what the tool says of itself.
#   help_to_man.sh TOOL NAME "SUMMARY" [SUBCOMMAND...] > NAME.1
set -euo pipefail
tool=$1 name=$2 summary=$3
shift 3
esc() { sed -e 's/\\/\\e/g' -e 's/^\./\\\&./' -e "s/^'/\\\\\\&'/"; }
echo ".TH ${name^^} 1 \"$(date -u -d "@${SOURCE_DATE_EPOCH:-$(date +%s)}" +%Y-%m-%d)\" \"$name\" \"User Commands\""
echo ".SH NAME"
echo "$name \\- $summary"
echo ".SH DESCRIPTION"
echo ".nf"
"$tool" --help 2>&1 | esc
echo ".fi"
for sub in "$@"; do
    echo ".SH \"$name $sub\""
    echo ".nf"
    "$tool" "$sub" --help 2>&1 | esc
    echo ".fi"
done
cat <<'TAIL'
.SH NETWORK
The cameras answer on UDP ports 60006 (multicast search and modify replies), 60011
(broadcast search) and 60022 (unicast commands); firmware goes to TCP port 60001 of each
camera. Multicast requests go to 230.1.1.1 port 60007.
.SH SEE ALSO
.BR Orvelle (1)
TAIL
