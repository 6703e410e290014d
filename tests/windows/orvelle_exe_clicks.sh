#!/usr/bin/env bash
# Orvelle.exe as shipped (unpacked from the Windows zip) under Wine, driven from
# outside as a user drives it, on the simulated cameras tests/fleet_net.sh runs:
# keys to "搜索", then "列表(&L)" → "导出列表…" and the save dialog answered with
# a file in this run's scratch folder; the file's rows must be those the Linux
# build's main window lists for the same cameras (tests/gui/orvelle_list), column
# for column, the running number (the order the replies came in) left out.
#   tests/windows/orvelle_exe_clicks.sh QDXSIM LINUX_ORVELLE_LIST WINDOWS_ZIP
# Every wait is bounded; each step that does not happen ends the run with a
# FAIL line that names it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
sim=$1 linux_list=$2 zip=$3
# The keys and the windows' titles below are the Chinese ones: both programs
# in Chinese whatever the user's language (Orvelle.exe reads the same
# variables under Wine).
export LANG=C.UTF-8 LANGUAGE=zh_CN
unset LC_ALL LC_MESSAGES
out=$QDX_FLEET_DIR
cameras=$QDX_FLEET_CAMERAS

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# On a display of its own (no window manager: the windows have no frames and
# take the keys while the pointer is over them).
if [[ -z ${DISPLAY:-} ]]; then
    command -v xdotool >/dev/null ||
        { echo "orvelle_exe_clicks: needs xdotool (./dev deps installs it)" >&2; exit 2; }
    [[ -x $linux_list ]] || fail "no Linux list program $linux_list"
    [[ -f $zip ]] || fail "no $zip: build the Windows zip first (./dev windows)"
    # A zip left from before the last build of the program would be tested
    # in its place.
    built=$(dirname "$zip")/bin/Orvelle.exe
    [[ ! $built -nt $zip ]] ||
        fail "$zip is older than $built: make it again (./dev windows)"
    exec xvfb-run -a -s "-screen 0 1280x800x24 -dpi 96" "$0" "$@"
fi

# The zip's own folder, so that what runs is what ships.
unzip -q "$zip" -d "$out/zip"
exe=$(find "$out/zip" -maxdepth 2 -name Orvelle.exe | head -1)
[[ -n $exe ]] || fail "the zip $zip holds no Orvelle.exe"
mkdir -p "$out/state" "$out/export"

# Wine and the program start while the Linux window lists; its search waits
# until that one is done, so that each hears only its own replies.
(cd "$out/export" && XDG_STATE_HOME=$out/state exec "$here/wine_run.sh" "$exe") \
    >"$out/wine.log" 2>&1 &
pid=$!
# shellcheck disable=SC2317  # run by the trap
stop() {
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}
trap stop EXIT

QT_QPA_PLATFORM=offscreen "$linux_list" "$cameras" >"$out/linux.txt" ||
    fail "the Linux main window did not list the cameras"
[[ $(wc -l <"$out/linux.txt") -eq $cameras ]] ||
    fail "the Linux window lists $(wc -l <"$out/linux.txt") rows for $cameras cameras"

# wait_for TRIES WHAT COMMAND...: COMMAND until it succeeds, TRIES times a
# quarter of a second apart; the program's end or the last try fails the run.
wait_for() {
    local tries=$1 what=$2
    shift 2
    for _ in $(seq "$tries"); do
        "$@" && return 0
        kill -0 "$pid" 2>/dev/null || { cat "$out/wine.log" >&2; fail "Orvelle.exe ended before $what"; }
        sleep 0.25
    done
    fail "$what did not happen within $((tries / 4)) s"
}

# The largest shown window of that exact title, as its id (Wine may show a
# small one of the same title beside a dialog).
window() {
    local id best="" most=0 WINDOW X Y WIDTH HEIGHT SCREEN
    for id in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do
        WIDTH=0 HEIGHT=0  # a window gone in between counts for none
        eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)"
        if ((WIDTH * HEIGHT > most)); then
            best=$id most=$((WIDTH * HEIGHT))
        fi
    done
    echo "$best"
}
has_window() { [[ -n $(window "$1") ]]; }

# The pointer to the middle of the window, from its geometry: it takes the
# keys that follow.
point_at() {
    # shellcheck disable=SC2034  # all set by the eval, WINDOW and SCREEN unused
    local WINDOW X Y WIDTH HEIGHT SCREEN
    eval "$(xdotool getwindowgeometry --shell "$1")"
    xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
    # Wine makes a window it has just shown the active one a moment later:
    # keys before that go to the window that had them.
    sleep 0.5
}

# Every camera's replies so far, summed over the fleet's simulators.
replies() {
    local s total=0 n
    for s in $QDX_FLEET_SOCKETS; do
        n=$("$sim" ctl "$s" stats | sed -n 's/.*"replies":\([0-9]*\).*/\1/p')
        total=$((total + ${n:-0}))
    done
    echo "$total"
}
heard_search() { (($(replies) > before)); }
# The search cycle is over once the fleet has sent nothing for two seconds.
search_over() {
    local now
    now=$(replies)
    if ((now == last)); then
        ((++quiet >= 8))
    else
        last=$now quiet=0
        return 1
    fi
}

wait_for 240 "the main window (\"Skarvel\") showed" has_window Skarvel
main=$(window Skarvel)
echo "Orvelle.exe opened its main window ($(xdotool getwindowgeometry "$main" | tr -s ' \n' ' '))"
point_at "$main"

# The window opens with the filter box focused; four tabs on, past the list
# and the two boxes, is "搜索".
before=$(replies)
xdotool key --delay 100 Tab Tab Tab Tab space
wait_for 80 "the cameras' replies to a search (Tab ×4, Space in the main window)" heard_search
last=$(replies) quiet=0
wait_for 240 "the end of the search cycle" search_over
echo "the cameras heard Orvelle.exe's search: $(($(replies) - before)) replies"

# "列表(&L)" by its mnemonic; its first entry is "导出列表…".
xdotool key --delay 100 alt+l Return
wait_for 120 "the save dialog (\"导出列表\") opened" has_window 导出列表
dialog=$(window 导出列表)
point_at "$dialog"
file=$out/export/orvelle-exe.csv
xdotool key --delay 50 Home shift+End
xdotool type --delay 20 "Z:${file//\//\\}"
xdotool key Return
# The box that says where the list went (or why it did not) follows the write.
wait_for 120 "the box after the export (\"Orvelle\") opened" has_window Orvelle
[[ -s $file ]] || fail "Orvelle.exe wrote no $file: $(ls -A "$out/export")"
point_at "$(window Orvelle)"
xdotool key Return
echo "Orvelle.exe exported its list to $file"

# The export's columns after the running number, as the Linux window shows
# them: the CSV's fields taken apart (quoted ones too), its byte-order mark
# and CR LF line ends taken off.
perl -CSD -Mutf8 -ne '
    s/^\x{FEFF}//; s/\r?\n\z//;
    my @f;
    while (/\G(?:"((?:[^"]|"")*)"|([^,]*))(,|\z)/g) {
        my $v = defined $1 ? $1 =~ s/""/"/gr : $2;
        push @f, $v;
        last if $3 eq "";
    }
    if ($. == 1) {
        my $want = "ID IP地址 设备名称 默认网关 MAC地址 序列号 硬件版本 软件版本";
        my $got = join " ", @f[0 .. 7];
        die "the export begins with the columns \"$got\", not \"$want\"\n" if $got ne $want;
        next;
    }
    print join("\t", @f[1 .. 7]), "\n";
' "$file" >"$out/windows.txt" || fail "the export is not the list's CSV"
rows=$(wc -l <"$out/windows.txt")
status=0
if [[ $rows -ne $cameras ]]; then
    echo "FAIL: Orvelle.exe exported $rows rows for $cameras cameras" >&2
    status=1
fi
if diff -u --label "the Linux window" --label "Orvelle.exe's export" \
    <(LC_ALL=C sort "$out/linux.txt") <(LC_ALL=C sort "$out/windows.txt"); then
    echo "Orvelle.exe under Wine exported the $rows rows the Linux window lists:"
    cat "$out/windows.txt"
else
    echo "FAIL: Orvelle.exe's exported list differs from the Linux window's" >&2
    status=1
fi
exit "$status"
