#!/usr/bin/env bash
# The heard clock while PipeWire's graph changes its quantum under the
# library: on the clocked rig's PipeWire, build/bench/heard_lag_bench plays
# through provider 3 at 30 ms (quantum 512) and prints getclock() less
# getheardclock() every 10 ms, while pw-play joins the graph 1.5 s in asking
# for a 128-frame quantum, plays 2 s of silence and leaves. The engine keeps
# the frames mixed and not yet heard at its fill target, so the lag stands at
# 30 ms where the heard clock follows the speaker; after each change it is off
# by the change until the clock has followed it. Per run: the lag's median
# before the join and how far it strays from it 0.3 s and more after the join
# (until pw-play is about to leave) and after the leave. Times are from the
# bench's launch; its clock starts some 10 to 50 ms later.
#
#   bench/quantum_change.sh [--runs N] [--quantum FRAMES] [--build DIR] [--dir DIR]
#
# --runs     runs (3)
# --quantum  the node latency pw-play asks for, in frames (128)
# --build    the bench preset's build directory (build/bench)
# --dir      where each run's lag series goes (build/quantum-change)
#
# Build first: cmake --preset bench && cmake --build --preset bench --target heard_lag_bench
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bench=quantum_change
# shellcheck source=bench/bench_common.sh
source "$root/bench/bench_common.sh"
runs=3
quantum=128
build=$root/build/bench
dir=$root/build/quantum-change
while [[ $# -gt 0 ]]; do
    case "$1" in
        --runs) runs=$2; shift 2 ;;
        --quantum) quantum=$2; shift 2 ;;
        --build) build=$2; shift 2 ;;
        --dir) dir=$2; shift 2 ;;
        *) benchUsage; exit 2 ;;
    esac
done
exe=$build/bench/heard_lag_bench
[[ -x $exe ]] || { echo "$bench: $exe not found (build it: see the header)" >&2; exit 1; }
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
trap cleanupBench EXIT
startRig pipewire

# 2 s of stereo 16-bit silence for pw-play.
silence=$dir/silence.wav
/usr/bin/python3 -c 'import sys, wave
w = wave.open(sys.argv[1], "wb"); w.setnchannels(2); w.setsampwidth(2); w.setframerate(48000)
w.writeframes(bytes(4 * 96000)); w.close()' "$silence"

# Seconds since $1, a value of $EPOCHREALTIME.
secondsSince() {
    local usec=$((${EPOCHREALTIME/./} - ${1/./}))
    printf '%d.%06d' $((usec / 1000000)) $((usec % 1000000))
}
for ((run = 1; run <= runs; run++)); do
    series=$dir/run-$run.txt
    started=$EPOCHREALTIME
    "$exe" --provider 3 --buffer-ms 30 --seconds 5 >"$series" 2>"$dir/run-$run.log" &
    player=$!
    sleep 1.5
    joined=$(secondsSince "$started")
    pw-play --latency "$quantum" "$silence"
    left=$(secondsSince "$started")
    wait "$player"
    /usr/bin/python3 - "$series" "$joined" "$left" "$run" <<'PY'
import statistics, sys
series, joined, left, run = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
reads = [tuple(map(float, line.split())) for line in open(series) if line.strip()]
before = statistics.median(lag for t, lag in reads if 0.5 <= t < joined)
def strays(start, end):
    return max((abs(lag - before) for t, lag in reads if start <= t < end), default=float("nan"))
# pw-play's node goes as it drains, a little before it exits.
print(f"run {run}: lag {before:.1f} ms before the join (at {joined:.2f} s); strays by at most "
      f"{strays(joined + 0.3, left - 0.2):.1f} ms from 0.3 s after the join to 0.2 s before pw-play exits "
      f"(at {left:.2f} s), {strays(left + 0.3, 99):.1f} ms from 0.3 s after it exits")
PY
done
