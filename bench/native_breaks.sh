#!/usr/bin/env bash
# Breaks in a steady tone played natively on Linux: libcantrelle.so (through
# the sound server, provider 0) against pacat at the same latency, in turns in
# the same run on the clocked rig's null sink, recorded from its monitor;
# bench/tone_breaks.py counts the breaks. For each client, the lowest latency
# of the list from which up no run under a load broke.
#
#   bench/native_breaks.sh [--server pulseaudio|pipewire] [--seconds S] [--runs N]
#                          [--loads quiet,busy] [--latencies MS,...] [--build DIR] [--dir DIR]
#
# --server     the rig's sound server (pulseaudio)
# --seconds    tone played by each client in each run (10)
# --runs       runs of every latency under every load (3)
# --loads      quiet, and/or busy: two busy loops while it plays
# --latencies  bufferMs (with strictBufferSize) and pacat's --latency-msec (5,10,15,20,30,40)
# --build      the bench preset's build directory (build/bench)
# --dir        where table.md, runs.tsv and the recordings go (build/native-breaks)
#
# Build first: cmake --preset bench && cmake --build --preset bench --target tone_breaks_bench
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bench=native_breaks
# shellcheck source=bench/bench_common.sh
source "$root/bench/bench_common.sh"
server=pulseaudio
seconds=10
runs=3
loads=quiet,busy
latencies=5,10,15,20,30,40
build=$root/build/bench
dir=$root/build/native-breaks
while [[ $# -gt 0 ]]; do
    case "$1" in
        --server) server=$2; shift 2 ;;
        --seconds) seconds=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        --loads) loads=$2; shift 2 ;;
        --latencies) latencies=$2; shift 2 ;;
        --build) build=$2; shift 2 ;;
        --dir) dir=$2; shift 2 ;;
        *) benchUsage; exit 2 ;;
    esac
done
exe=$build/bench/tone_breaks_bench
[[ -x $exe ]] || { echo "native_breaks: $exe not found (build it: see the header)" >&2; exit 1; }
python=/usr/bin/python3
analyse=$root/bench/tone_breaks.py

mkdir -p "$dir/rec"
dir=$(realpath "$dir")
trap 'stopRecorder; cleanupBench' EXIT
trap 'exit 130' INT TERM HUP
startRig "$server"
"$python" "$analyse" --write-tone "$seconds" "$dir/tone.raw"

runs_tsv=$dir/runs.tsv
printf 'load\tlatency_ms\trun\tclient\ttone_s\tbreaks\tsilent_frames\tskipped\trepeated\tlibrary_figures\n' >"$runs_tsv"
notes=()
IFS=, read -r -a loadList <<<"$loads"
IFS=, read -r -a latencyList <<<"$latencies"
for load in "${loadList[@]}"; do
    [[ $load == quiet || $load == busy ]] || { echo "native_breaks: unknown load $load" >&2; exit 2; }
    markSteal
    start="$(cut -d' ' -f1-3 /proc/loadavg)"
    [[ $load == quiet ]] || startBusy 2
    for ((run = 1; run <= runs; run++)); do
        for latency in "${latencyList[@]}"; do
            base=$dir/rec/$load-$latency-$run
            figures=$(recordWhile "$base-so.raw" "$exe" --buffer-ms "$latency" --strict --seconds "$seconds" \
                2>"$base-so.log" | tail -1) ||
                echo "native_breaks: the library failed in $load $latency ms run $run; see $base-so.log" >&2
            printf '%s\t%s\t%s\tso\t%s\t%s\n' "$load" "$latency" "$run" "$(toneFiguresOf "$base-so.raw")" "$figures" \
                >>"$runs_tsv"
            recordWhile "$base-pacat.raw" pacat --raw --format=float32le --rate=48000 --channels=2 \
                --latency-msec="$latency" "$dir/tone.raw" 2>"$base-pacat.log" ||
                echo "native_breaks: pacat failed in $load $latency ms run $run; see $base-pacat.log" >&2
            printf '%s\t%s\t%s\tpacat\t%s\t-\n' "$load" "$latency" "$run" "$(toneFiguresOf "$base-pacat.raw")" >>"$runs_tsv"
            tail -2 "$runs_tsv" >&2
        done
    done
    stopBusy
    notes+=("$load: load average $start at the start, $(cut -d' ' -f1-3 /proc/loadavg) at the end, CPU time stolen $(stealSince)")
done

table=$dir/table.md
{
    echo "Breaks per minute of tone on the clocked rig's sink ($server), $runs runs of $seconds s per latency and"
    echo "load: libcantrelle.so (bufferMs = the latency, strictBufferSize) / pacat --latency-msec at the same"
    echo "latency, in turns. Lowest glitch-free: the lowest latency of the list from which up no run of the load broke."
    for note in "${notes[@]}"; do echo "- $note"; done
    echo
    "$python" - "$runs_tsv" <<'PY'
import collections, csv, sys
rows = list(csv.DictReader(open(sys.argv[1]), delimiter="\t"))
cells = collections.OrderedDict()
for row in rows:
    cells.setdefault(row["load"], collections.OrderedDict()).setdefault(int(row["latency_ms"]), {}).setdefault(
        row["client"], []).append(row)
def per_minute(runs):
    seconds = sum(float(r["tone_s"]) for r in runs if r["tone_s"] not in ("", "None"))
    breaks = sum(int(r["breaks"]) for r in runs if r["breaks"] not in ("", "None"))
    return breaks * 60.0 / seconds if seconds > 0 else float("nan")
print("| load | latency ms | breaks/min: library / pacat | breaks in runs: library / pacat |")
print("|---|---|---|---|")
lowest = {}
for load, by_latency in cells.items():
    for latency, by_client in sorted(by_latency.items()):
        so, pacat = by_client.get("so", []), by_client.get("pacat", [])
        print(f"| {load} | {latency} | {per_minute(so):.1f} / {per_minute(pacat):.1f} | "
              f"{' '.join(r['breaks'] for r in so)} / {' '.join(r['breaks'] for r in pacat)} |")
    # The lowest latency from which every latency up was clean.
    for client, name in (("so", "library"), ("pacat", "pacat")):
        for latency, by_client in sorted(by_latency.items(), reverse=True):
            runs = by_client.get(client, [])
            if not runs or any(r["breaks"] != "0" for r in runs):
                break
            lowest[(load, name)] = latency
print()
print("| load | lowest glitch-free ms: library / pacat |")
print("|---|---|")
for load in cells:
    print(f"| {load} | {lowest.get((load, 'library'), '-')} / {lowest.get((load, 'pacat'), '-')} |")
PY
} | tee "$table"
echo "native_breaks: table in $table, every run in $runs_tsv, recordings in $dir/rec" >&2
