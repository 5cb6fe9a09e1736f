#!/usr/bin/env bash
# Counts the silence Wine writes of its own into scripts/wine-run.sh's file
# device while a Windows program plays: winealsa's lead-in, written when one
# of its 10 ms ticks finds nothing in ALSA and less than a period in the
# stream. The engine never wrote those frames, yet they are in the capture.
#
#   bench/wine_leadins.sh [--runs N] [--busy K] [--dir DIR] EXE [ARGS...]
#
# --runs  how many runs of EXE (5)
# --busy  K busy loops beside the runs (0)
# --dir   where the Wine prefix and each run's log and capture go
#         (build/wine-leadins); the prefix is removed at the end
#
# Prints one line a run: its exit status, the lead-ins and their frames.
# A stream's first write, at Start, comes from the start of its buffer, so
# the program must fill the stream before starting it, as the engine does.
# Example: bench/wine_leadins.sh build/windows/metronome.exe --buffer-ms 4000
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/bench_common.sh
source "$root/bench/bench_common.sh"
runs=5
busy=0
dir=$root/build/wine-leadins
while [[ $# -gt 0 ]]; do
    case "$1" in
        --runs) runs=$2; shift 2 ;;
        --busy) busy=$2; shift 2 ;;
        --dir) dir=$2; shift 2 ;;
        -*) benchUsage; exit 2 ;;
        *) break ;;
    esac
done
[[ $# -ge 1 ]] || { echo "wine_leadins: no program given" >&2; exit 2; }
exe=$1
shift

mkdir -p "$dir"
probe=$dir/wine_leadin_probe.so
cc -shared -fPIC -O2 -o "$probe" "$root/bench/wine_leadin_probe.c" -ldl

trap cleanupBench EXIT
"$root/scripts/wine-run.sh" --setup "$dir"
startBusy "$busy"

for ((run = 1; run <= runs; ++run)); do
    log=$dir/run$run.probe
    rm -f "$log"
    status=0
    CANTRELLE_LEADIN_LOG=$log LD_PRELOAD=$probe "$root/scripts/wine-run.sh" --dir "$dir" --name "run$run" \
        "$exe" "$@" >"$dir/run$run.out" 2>"$dir/run$run.err" || status=$?
    touch "$log"
    /usr/bin/python3 - "$log" "$run" "$status" <<'COUNT'
import sys
# A stream's writes come from its buffer, which its first write (at Start)
# begins; a write from anywhere else is the lead-in.
base, played, leadins, silence = None, 0, 0, 0
for what, address, frames in (line.split() for line in open(sys.argv[1])):
    if what == "open":
        base = None
    elif int(frames) > 0:
        base = int(address, 16) if base is None else base
        if 0 <= int(address, 16) - base < 64 << 20:
            played += int(frames)
        else:
            leadins, silence = leadins + 1, silence + int(frames)
print(f"run {sys.argv[2]}: exit {sys.argv[3]}, {played} frames of the stream, {leadins} lead-ins of {silence} frames")
COUNT
done
