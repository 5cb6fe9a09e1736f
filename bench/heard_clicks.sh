#!/usr/bin/env bash
# The heard clock against what a device with a clock played: Cantrelle.dll
# under Wine (winepulse) and a native libpulse client timed with
# pa_stream_get_time (bench/pulse_clicks_reference.c) each play a tone and 48
# clicks 250 ms apart on the clocked rig's null sink, in turns in the same
# run, while its monitor is recorded; bench/heard_clicks.py sets each one's
# clock against where the sink played the clicks: the 40 from 3 s of clock
# on, once both have settled, and the first, at 1 s, on its own.
#
#   bench/heard_clicks.sh [--native] [--server pulseaudio|pipewire] [--provider 3|4] [--runs N]
#                         [--loads quiet,busy] [--settings NAME,...] [--build DIR] [--dir DIR]
#
# --native    libcantrelle.so natively in the DLL's place: the bench preset's
#             build/bench/heard_clicks_bench, through libpulse (provider 4) on
#             PulseAudio, through PipeWire's own client library (provider 3)
#             on PipeWire
# --server    the rig's sound server (pulseaudio); on pipewire the libpulse
#             reference client and winepulse play through its pulse server
# --provider  with --native, the library's provider: 4 on PipeWire plays
#             through its pulse server as the reference client does
# --runs      runs of every setting under every load (3)
# --loads     quiet, and/or busy: two busy loops while it plays
# --settings  default (bufferMs 0), strict-10, strict-20, strict-30 (bufferMs
#             N, strictBufferSize), proton-60 (bufferMs 60 with
#             PULSE_LATENCY_MSEC=60); the native client asks the server for
#             the setting's latency (30 ms for the default: Wine's buffer)
# --build     the windows preset's build directory (build/windows; with
#             --native the bench preset's, build/bench)
# --dir       where table.md, runs.tsv, the recordings and reads go
#             (build/heard-clicks); runs.tsv's dll_info holds what
#             getoutputinfo reported, natively the provider that played
#
# Build first: cmake --preset windows && cmake --build --preset windows --target heard_clicks_bench
# (--native: cmake --preset bench && cmake --build --preset bench --target heard_clicks_bench)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bench=heard_clicks
# shellcheck source=bench/bench_common.sh
source "$root/bench/bench_common.sh"
server=pulseaudio
runs=3
loads=quiet,busy
only=""
build=""
dir=$root/build/heard-clicks
native=0
provider=""
while [[ $# -gt 0 ]]; do
    case "$1" in
        --native) native=1; shift ;;
        --server) server=$2; shift 2 ;;
        --provider) provider=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        --loads) loads=$2; shift 2 ;;
        --settings) only=$2; shift 2 ;;
        --build) build=$2; shift 2 ;;
        --dir) dir=$2; shift 2 ;;
        *) benchUsage; exit 2 ;;
    esac
done
[[ -n $provider ]] || provider=$(nativeProviderOf "$server")
if ((native)); then
    exe=${build:-$root/build/bench}/bench/heard_clicks_bench
else
    exe=${build:-$root/build/windows}/heard_clicks_bench.exe
fi
[[ -f $exe ]] || { echo "heard_clicks: $exe not found (build it: see the header)" >&2; exit 1; }
python=/usr/bin/python3

# name | the DLL's arguments | the native client's latency in ms | PULSE_LATENCY_MSEC for Wine
all_settings=(
    "default||30|"
    "strict-10|--buffer-ms 10 --strict|10|"
    "strict-20|--buffer-ms 20 --strict|20|"
    "strict-30|--buffer-ms 30 --strict|30|"
    "proton-60|--buffer-ms 60|60|60"
)
selectSettings "$only" "${all_settings[@]}"

mkdir -p "$dir/rec"
dir=$(realpath "$dir")
reference=$dir/pulse_clicks_reference
# shellcheck disable=SC2046 # pkg-config's flags are words
cc -O2 -Wall -Wextra -o "$reference" "$root/bench/pulse_clicks_reference.c" \
    $(pkg-config --cflags --libs libpulse) -lm

pids=()
stopAll() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    pids=()
}
trap 'stopAll; cleanupBench' EXIT
trap 'exit 130' INT TERM HUP
startRig "$server"
((native)) || "$root/scripts/wine-run.sh" --setup "$dir" >&2

# The library's program: natively, or under Wine on the rig.
runLibrary() {
    local name=$1 base=$2
    shift 2
    if ((native)); then
        "$exe" --provider "$provider" "$@" --samples "$base-dll.reads"
    else
        env "${wineEnv[@]}" "$root/scripts/wine-run.sh" --dir "$dir" --name "$name" --clocked "$exe" "$@" \
            --samples "Z:$base-dll.reads"
    fi
}

# Records the monitor into $1 while the rest of the arguments run. A stream of
# silence keeps the sink playing throughout, so the recording has no gap and
# its frames count the sink's time from the first one.
recordKeptWhile() {
    local file=$1
    shift
    pacat --raw --format=float32le --rate=48000 --channels=2 --latency-msec=100 /dev/zero &
    local keeper=$!
    sleep 0.3
    "$python" "$root/bench/stamped_record.py" "$file" &
    pids=($! "$keeper")  # the recorder stops first, while the sink still plays
    sleep 0.3
    local status=0
    "$@" || status=$?
    sleep 0.3
    stopAll
    return $status
}

# CLOCK_MONOTONIC_RAW (both clients' wall axis) against CLOCK_MONOTONIC (the
# sink's), in ppm over 2 s: a difference the drift columns include.
rawDrift() {
    "$python" -c 'import time
r0, m0 = time.clock_gettime(time.CLOCK_MONOTONIC_RAW), time.monotonic(); time.sleep(2)
r1, m1 = time.clock_gettime(time.CLOCK_MONOTONIC_RAW), time.monotonic()
print(f"{((r1 - r0) / (m1 - m0) - 1) * 1e6:+.1f}")'
}

runs_tsv=$dir/runs.tsv
printf 'load\tsetting\trun\tclient\tfigures\tdll_info\n' >"$runs_tsv"
notes=("CLOCK_MONOTONIC_RAW against CLOCK_MONOTONIC: $(rawDrift) ppm")
IFS=, read -r -a loadList <<<"$loads"
for load in "${loadList[@]}"; do
    [[ $load == quiet || $load == busy ]] || { echo "heard_clicks: unknown load $load" >&2; exit 2; }
    markSteal
    start="$(cut -d' ' -f1-3 /proc/loadavg)"
    [[ $load == quiet ]] || startBusy 2
    for ((run = 1; run <= runs; run++)); do
        for setting in "${settings[@]}"; do
            IFS='|' read -r name args latency pulseLatency <<<"$setting"
            read -r -a dllArgs <<<"$args"
            wineEnv=()
            [[ -n $pulseLatency ]] && wineEnv=(PULSE_LATENCY_MSEC="$pulseLatency")
            base=$dir/rec/$load-$name-$run
            info=$(recordKeptWhile "$base-dll.raw" runLibrary "$name" "$base" "${dllArgs[@]}" 2>"$base-dll.log" |
                tail -1) ||
                echo "heard_clicks: the DLL failed in $load $name run $run; see $base-dll.log" >&2
            ((!native)) || [[ $info == *" provider=$provider "* ]] ||
                echo "heard_clicks: the library did not play through provider $provider in $load $name run $run" >&2
            printf '%s\t%s\t%s\tdll\t%s\t%s\n' "$load" "$name" "$run" \
                "$("$python" "$root/bench/heard_clicks.py" "$base-dll.raw" "$base-dll.reads" --json || true)" \
                "$info" >>"$runs_tsv"
            recordKeptWhile "$base-native.raw" "$reference" --latency-ms "$latency" --samples "$base-native.reads" \
                2>"$base-native.log" ||
                echo "heard_clicks: the native client failed in $load $name run $run; see $base-native.log" >&2
            printf '%s\t%s\t%s\tnative\t%s\t-\n' "$load" "$name" "$run" \
                "$("$python" "$root/bench/heard_clicks.py" "$base-native.raw" "$base-native.reads" --json || true)" \
                >>"$runs_tsv"
            tail -2 "$runs_tsv" >&2
        done
    done
    stopBusy
    notes+=("$load: load average $start at the start, $(cut -d' ' -f1-3 /proc/loadavg) at the end, CPU time stolen $(stealSince)")
done

if ((!native)); then
    library=Cantrelle.dll
elif ((provider == 3)); then
    library="libcantrelle.so (provider 3, PipeWire's own client library)"
else
    library="libcantrelle.so (provider 4, libpulse)"
fi
onPipeWire=""
[[ $server == pipewire ]] && onPipeWire=", through PipeWire's pulse server"
table=$dir/table.md
{
    echo "The heard clock against the clicks the clocked rig's sink played ($(pactl info |
        sed -n 's/^Server Name: //p')): 40 clicks 250 ms apart from 3 s of clock on, per client and"
    echo "run, $runs runs of each setting under each load. Each cell: $library's getheardclock() /"
    echo "the reference, a native libpulse client's pa_stream_get_time() (interpolated$onPipeWire),"
    echo "the worst run of the setting; p99 and drift over the intervals the sink played without a break;"
    echo "first click: how far the click at 1 s (before either had settled) stood from the others; offset: the clock's median"
    echo "lateness against the earliest the sink could have played each click (plus a constant the two"
    echo "share); jumps over a period: reads between which the clock gained 10 ms more than the wall clock."
    for note in "${notes[@]}"; do echo "- $note"; done
    "$python" - "$runs_tsv" "$native" <<'PY'
import collections, csv, json, re, sys
rows = list(csv.DictReader(open(sys.argv[1]), delimiter="\t"))
if sys.argv[2] == "1":
    # The provider the library's runs reported as they played (none: the run failed).
    played = collections.Counter(
        m.group(1) if (m := re.search(r"\bprovider=(\d+)", r["dll_info"])) else "none" for r in rows
        if r["client"] == "dll")
    print("- the library played through provider " +
          ", ".join(f"{p} in {n} of {sum(played.values())} runs" for p, n in sorted(played.items())))
print()
cells = collections.OrderedDict()
for row in rows:
    try:
        figures = json.loads(row["figures"])
    except ValueError:
        figures = {}
    cells.setdefault((row["setting"], row["load"]), {}).setdefault(row["client"], []).append(figures)
def worst(runs, key, absolute=False):
    values = [r[key] for r in runs if r.get(key) is not None]
    if not values:
        return "-"
    value = max(values, key=abs) if absolute else max(values)
    return f"{value:g}"
print("| setting | load | spread ms | p99 ms | drift ppm | first click ms | offset ms | largest jump ms "
      "| jumps over a period | breaks | runs timed |")
print("|---|---|---|---|---|---|---|---|---|---|---|")
for (setting, load), by_client in cells.items():
    out = [setting, load]
    for key, absolute in (("spread_ms", False), ("p99_ms", False), ("drift_ppm", True),
                          ("first_click_ms", True), ("offset_ms", True), ("largest_jump_ms", False), ("jumps_over_period", False), ("breaks", False)):
        out.append(" / ".join(worst(by_client.get(c, []), key, absolute) for c in ("dll", "native")))
    out.append(" / ".join(str(sum("spread_ms" in r for r in by_client.get(c, []))) + "/" +
                          str(len(by_client.get(c, []))) for c in ("dll", "native")))
    print("| " + " | ".join(out) + " |")
PY
} | tee "$table"
echo "heard_clicks: table in $table, every run in $runs_tsv, recordings and reads in $dir/rec" >&2
