#!/usr/bin/env bash
# Breaks in a steady tone played natively on Linux: libcantrelle.so against
# the sound server's own reference client at the same latency, in turns in
# the same run on the clocked rig's null sink, recorded from its monitor;
# bench/tone_breaks.py counts the breaks. On PulseAudio the library plays
# through libpulse (provider 4) beside pacat; on PipeWire through PipeWire's
# own client library (provider 3) beside pw-play, which plays the same float
# stereo 48000 Hz tone raw from its standard input. For each client, the
# lowest latency of the list from which up no run under a load broke.
#
#   bench/native_breaks.sh [--server pulseaudio|pipewire] [--seconds S] [--runs N]
#                          [--loads quiet,busy] [--latencies MS,...] [--same-quantum]
#                          [--build DIR] [--dir DIR]
#
# --server     the rig's sound server (pulseaudio), which picks the provider
#              and the reference client
# --seconds    tone played by each client in each run (10)
# --runs       runs of every latency under every load (3)
# --loads      quiet, and/or busy: two busy loops while it plays
# --latencies  bufferMs (with strictBufferSize) and the reference client's:
#              pacat's --latency-msec or pw-play's --latency (5,10,15,20,30,40)
# --same-quantum  on PipeWire, pw-play asks for the node latency the library
#              asks for first at each latency (two fifths of it: its quantum
#              on a sink with a delay of its own); by default pw-play
#              --latency is the latency itself (pw-play's figure is only its
#              quantum: its frames also wait in the stream's queued buffers),
#              which on the rig's null sink runs the graph at the quantum the
#              library settles on
# --build      the bench preset's build directory (build/bench)
# --dir        where table.md, runs.tsv and the recordings go (build/native-breaks);
#              runs.tsv's library_figures holds what getoutputinfo reported,
#              the provider that played included, and on PipeWire
#              node_latency what each client asked the graph for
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
sameQuantum=0
while [[ $# -gt 0 ]]; do
    case "$1" in
        --server) server=$2; shift 2 ;;
        --seconds) seconds=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        --loads) loads=$2; shift 2 ;;
        --latencies) latencies=$2; shift 2 ;;
        --same-quantum) sameQuantum=1; shift ;;
        --build) build=$2; shift 2 ;;
        --dir) dir=$2; shift 2 ;;
        *) benchUsage; exit 2 ;;
    esac
done
exe=$build/bench/tone_breaks_bench
[[ -x $exe ]] || { echo "native_breaks: $exe not found (build it: see the header)" >&2; exit 1; }
python=/usr/bin/python3
analyse=$root/bench/tone_breaks.py
provider=$(nativeProviderOf "$server")
if [[ $server == pipewire ]]; then reference=pw-play; else reference=pacat; fi
command -v "$reference" >/dev/null || { echo "native_breaks: $reference not found (scripts/setup.sh)" >&2; exit 1; }

# The reference client plays the tone at the latency in ms given.
playReference() {
    local latency=$1
    if [[ $server == pipewire ]]; then
        # In frames at 48000 Hz: the library first asks for two fifths of its fill.
        local asked="${latency}ms"
        ((sameQuantum)) && asked=$((latency * 48 * 2 / 5))
        pw-play --format=f32 --rate=48000 --channels=2 --latency="$asked" - <"$dir/tone.raw"
    else
        pacat --raw --format=float32le --rate=48000 --channels=2 --latency-msec="$latency" "$dir/tone.raw"
    fi
}

# On PipeWire, the node latency the PipeWire node named asks for, read 1 s
# into its run, into the file given ("-" elsewhere): the graph's quantum
# follows it, and the library and pw-play ask for it differently at the same
# latency. probeWait waits for the read.
probe=""
probeNodeLatency() {
    local name=$1 file=$2
    echo - >"$file"
    [[ $server == pipewire ]] || return 0
    (
        sleep 1
        pw-dump 2>/dev/null | "$python" -c 'import json, sys
nodes = [o["info"]["props"] for o in json.load(sys.stdin) if o.get("type") == "PipeWire:Interface:Node"]
print(next((p.get("node.latency", "-") for p in nodes if p.get("node.name") == sys.argv[1]), "-"))' "$name" >"$file"
    ) &
    probe=$!
}
probeWait() {
    [[ -z $probe ]] || wait "$probe" || true
    probe=""
}

mkdir -p "$dir/rec"
dir=$(realpath "$dir")
trap 'stopRecorder; cleanupBench' EXIT
trap 'exit 130' INT TERM HUP
startRig "$server"
"$python" "$analyse" --write-tone "$seconds" "$dir/tone.raw"

runs_tsv=$dir/runs.tsv
printf 'load\tlatency_ms\trun\tclient\ttone_s\tbreaks\tsilent_frames\tskipped\trepeated\tlibrary_figures\tnode_latency\n' \
    >"$runs_tsv"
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
            probeNodeLatency "$(basename "$exe")" "$base-so.node"
            figures=$(recordWhile "$base-so.raw" "$exe" --provider "$provider" --buffer-ms "$latency" --strict \
                --seconds "$seconds" 2>"$base-so.log" | tail -1) ||
                echo "native_breaks: the library failed in $load $latency ms run $run; see $base-so.log" >&2
            [[ $figures == *" provider=$provider "* ]] ||
                echo "native_breaks: the library did not play through provider $provider in $load $latency ms run $run" >&2
            probeWait
            printf '%s\t%s\t%s\tso\t%s\t%s\t%s\n' "$load" "$latency" "$run" "$(toneFiguresOf "$base-so.raw")" \
                "$figures" "$(cat "$base-so.node")" >>"$runs_tsv"
            probeNodeLatency "$reference" "$base-$reference.node"
            recordWhile "$base-$reference.raw" playReference "$latency" 2>"$base-$reference.log" ||
                echo "native_breaks: $reference failed in $load $latency ms run $run; see $base-$reference.log" >&2
            probeWait
            printf '%s\t%s\t%s\t%s\t%s\t-\t%s\n' "$load" "$latency" "$run" "$reference" \
                "$(toneFiguresOf "$base-$reference.raw")" "$(cat "$base-$reference.node")" >>"$runs_tsv"
            tail -2 "$runs_tsv" >&2
        done
    done
    stopBusy
    notes+=("$load: load average $start at the start, $(cut -d' ' -f1-3 /proc/loadavg) at the end, CPU time stolen $(stealSince)")
done

table=$dir/table.md
{
    echo "Breaks per minute of tone on the clocked rig's sink ($server), $runs runs of $seconds s per latency and"
    if [[ $server == pipewire ]]; then
        echo "load: libcantrelle.so (provider 3, PipeWire's own client library; bufferMs = the latency,"
        if ((sameQuantum)); then
            echo "strictBufferSize) / pw-play --latency at two fifths of it, the node latency the library asks"
            echo "for (the reference client), in turns."
        else
            echo "strictBufferSize) / pw-play --latency at the same latency (the reference client), in turns."
        fi
        echo "Node latency: what each asked the graph for, 1 s into its runs (the quantum follows it)."
    else
        echo "load: libcantrelle.so (provider 4, libpulse; bufferMs = the latency, strictBufferSize) /"
        echo "pacat --latency-msec at the same latency (the reference client), in turns."
    fi
    echo "Lowest glitch-free: the lowest latency of the list from which up no run of the load broke."
    for note in "${notes[@]}"; do echo "- $note"; done
    "$python" - "$runs_tsv" "$reference" <<'PY'
import collections, csv, re, sys
rows = list(csv.DictReader(open(sys.argv[1]), delimiter="\t"))
reference = sys.argv[2]
# The provider the library's runs reported as they played (none: the run failed).
def provider_of(figures):
    match = re.search(r"\bprovider=(\d+)", figures)
    return match.group(1) if match else "none"
played = collections.Counter(provider_of(r["library_figures"]) for r in rows if r["client"] == "so")
print("- the library played through provider " +
      ", ".join(f"{p} in {n} of {sum(played.values())} runs" for p, n in sorted(played.items())))
print()
cells = collections.OrderedDict()
for row in rows:
    cells.setdefault(row["load"], collections.OrderedDict()).setdefault(int(row["latency_ms"]), {}).setdefault(
        row["client"], []).append(row)
def per_minute(runs):
    seconds = sum(float(r["tone_s"]) for r in runs if r["tone_s"] not in ("", "None"))
    breaks = sum(int(r["breaks"]) for r in runs if r["breaks"] not in ("", "None"))
    return breaks * 60.0 / seconds if seconds > 0 else float("nan")
# On PipeWire, the node latency each asked for (every value seen in the cell's runs).
asked = reference == "pw-play"
print(f"| load | latency ms | breaks/min: library / {reference} | breaks in runs: library / {reference} |" +
      (f" node latency: library / {reference} |" if asked else ""))
print("|---|---|---|---|" + ("---|" if asked else ""))
lowest = {}
for load, by_latency in cells.items():
    for latency, by_client in sorted(by_latency.items()):
        so, ref = by_client.get("so", []), by_client.get(reference, [])
        nodes = (f" {' '.join(sorted({r['node_latency'] for r in so}))} / "
                 f"{' '.join(sorted({r['node_latency'] for r in ref}))} |" if asked else "")
        print(f"| {load} | {latency} | {per_minute(so):.1f} / {per_minute(ref):.1f} | "
              f"{' '.join(r['breaks'] for r in so)} / {' '.join(r['breaks'] for r in ref)} |" + nodes)
    # The lowest latency from which every latency up was clean.
    for client in ("so", reference):
        for latency, by_client in sorted(by_latency.items(), reverse=True):
            runs = by_client.get(client, [])
            if not runs or any(r["breaks"] != "0" for r in runs):
                break
            lowest[(load, client)] = latency
print()
print(f"| load | lowest glitch-free ms: library / {reference} |")
print("|---|---|")
for load in cells:
    print(f"| {load} | {lowest.get((load, 'so'), '-')} / {lowest.get((load, reference), '-')} |")
PY
} | tee "$table"
echo "native_breaks: table in $table, every run in $runs_tsv, recordings in $dir/rec" >&2
