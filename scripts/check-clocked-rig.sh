#!/usr/bin/env bash
# Checks that the clocked rig works end to end: the sound server of
# scripts/clocked-sink.sh starts, Wine reaches it through winepulse
# (wine-run.sh --clocked), Cantrelle.dll plays a tone into its null sink, and
# the sink's monitor records that tone. It checks that the tone is there, not
# how well it played: breaks depend on the machine's load, and the benches
# count them (bench/tone_breaks.sh).
#
#   check-clocked-rig.sh WINDOWS_BUILD_DIR WINE_DIR [pulseaudio|pipewire]
#
# WINE_DIR holds a prefix made by wine-run.sh --setup.
set -euo pipefail

[[ $# -ge 2 ]] || { sed -n '2,/^set -euo/p' "$0" | sed -e '$d' -e 's/^# \{0,1\}//' >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "$1")
wine_dir=$(realpath "$2")
server=${3:-pulseaudio}
export CHECK_BUILD=$build CHECK_WINE_DIR=$wine_dir CHECK_ROOT=$root
out=$wine_dir/clocked-rig
mkdir -p "$out"
export CHECK_OUT=$out

# Inside the rig: record the monitor while the DLL plays 4 s of tone.
"$root/scripts/clocked-sink.sh" --server "$server" run bash -c '
    set -euo pipefail
    parec -d "$CANTRELLE_CLOCKED_MONITOR" --raw --format=float32le --rate=48000 --channels=2 "$CHECK_OUT/monitor.raw" &
    recorder=$!
    sleep 0.3
    status=0
    "$CHECK_ROOT/scripts/wine-run.sh" --dir "$CHECK_WINE_DIR" --name clocked-rig --clocked \
        "$CHECK_BUILD/tone_breaks_bench.exe" --seconds 4 >"$CHECK_OUT/bench.out" 2>"$CHECK_OUT/bench.log" || status=$?
    sleep 0.3
    kill "$recorder"
    wait "$recorder" || true
    exit $status
' || { echo "check-clocked-rig: the DLL failed on the $server rig; see $out/bench.log" >&2; exit 1; }

# The DLL opened the sink's endpoint at its rate. The server may start the
# stream late (up to a second was seen), so ask for half of the tone.
grep -q '^opened=1 .*rate=48000' "$out/bench.out" || { echo "check-clocked-rig: unexpected output:" >&2; cat "$out/bench.out" >&2; exit 1; }
seconds=$(/usr/bin/python3 "$root/bench/tone_breaks.py" --json "$out/monitor.raw" |
    /usr/bin/python3 -c 'import json, sys; print(json.load(sys.stdin)["tone_seconds"])')
echo "check-clocked-rig: $seconds s of the DLL's tone recorded from the $server sink's monitor"
/usr/bin/python3 -c "import sys; sys.exit(0 if $seconds >= 2.0 else 1)" ||
    { echo "check-clocked-rig: expected at least 2 s of tone" >&2; exit 1; }
