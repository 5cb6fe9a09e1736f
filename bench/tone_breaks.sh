#!/usr/bin/env bash
# Breaks in a steady tone on a device with a real clock: Cantrelle.dll under
# Wine (winepulse) against a native client (pacat) at the same latency and
# against the smallest WASAPI client under the same Wine (no Cantrelle:
# bench/wasapi_tone_reference.cpp, with the DLL's buffer), all on the clocked
# rig's null sink and recorded from its monitor, in turns in the same run;
# bench/tone_breaks.py counts the breaks in each recording.
#
#   bench/tone_breaks.sh [--server pipewire|pulseaudio] [--seconds S] [--runs N]
#                        [--loads quiet,busy] [--settings NAME,...] [--build DIR] [--dir DIR]
#
# --server    the rig's sound server (pulseaudio)
# --seconds   tone played by each client in each run (10)
# --runs      runs of every setting under every load (3)
# --loads     quiet, and/or busy: two busy loops while it plays
# --settings  which of the settings below to run (all); each is the DLL's
#             initaudio arguments and the native client's --latency-msec:
#             default (bufferMs 0: the buffer Wine grants, 30 ms), strict-10,
#             strict-20, strict-30, strict-40 (bufferMs N, strictBufferSize),
#             shared-60 (bufferMs 60), proton-60 (bufferMs 60 with
#             PULSE_LATENCY_MSEC=60, as players set it for Proton)
# --build     the windows preset's build directory (build/windows)
# --dir       where table.md, runs.tsv (every recording's figures), the
#             recordings (rec/) and the logs go (build/tone-breaks)
#
# Build first: cmake --preset windows && cmake --build --preset windows --target tone_breaks_bench wasapi_tone_reference
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bench=tone_breaks
# shellcheck source=bench/bench_common.sh
source "$root/bench/bench_common.sh"
server=pulseaudio
seconds=10
runs=3
loads=quiet,busy
only=""
build=$root/build/windows
dir=$root/build/tone-breaks
while [[ $# -gt 0 ]]; do
    case "$1" in
        --server) server=$2; shift 2 ;;
        --seconds) seconds=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        --loads) loads=$2; shift 2 ;;
        --settings) only=$2; shift 2 ;;
        --build) build=$2; shift 2 ;;
        --dir) dir=$2; shift 2 ;;
        *) benchUsage; exit 2 ;;
    esac
done
exe=$build/tone_breaks_bench.exe
reference=$build/wasapi_tone_reference.exe
for program in "$exe" "$reference"; do
    [[ -f $program ]] || { echo "tone_breaks: $program not found (build it: see the header)" >&2; exit 1; }
done
python=/usr/bin/python3
analyse=$root/bench/tone_breaks.py

# name | the DLL's arguments | the native client's latency in ms | the
# reference's buffer in ms (0: Wine's default) | PULSE_LATENCY_MSEC for Wine
all_settings=(
    "default||30|0|"
    "strict-10|--buffer-ms 10 --strict|10|0|"
    "strict-20|--buffer-ms 20 --strict|20|0|"
    "strict-30|--buffer-ms 30 --strict|30|0|"
    "strict-40|--buffer-ms 40 --strict|40|40|"
    "shared-60|--buffer-ms 60|60|60|"
    "proton-60|--buffer-ms 60|60|60|60"
)
selectSettings "$only" "${all_settings[@]}"

mkdir -p "$dir/rec"
dir=$(realpath "$dir")
trap 'stopRecorder; cleanupBench' EXIT
trap 'exit 130' INT TERM HUP
startRig "$server"
"$root/scripts/wine-run.sh" --setup "$dir" >&2
"$python" "$analyse" --write-tone "$seconds" "$dir/tone.raw"

runs_tsv=$dir/runs.tsv
printf 'load\tsetting\trun\tclient\ttone_s\tbreaks\tsilent_frames\tskipped\trepeated\tdll_figures\n' >"$runs_tsv"
notes=()
IFS=, read -r -a loadList <<<"$loads"
for load in "${loadList[@]}"; do
    [[ $load == quiet || $load == busy ]] || { echo "tone_breaks: unknown load $load" >&2; exit 2; }
    markSteal
    start="$(cut -d' ' -f1-3 /proc/loadavg)"
    [[ $load == quiet ]] || startBusy 2
    for ((run = 1; run <= runs; run++)); do
        for setting in "${settings[@]}"; do
            IFS='|' read -r name args latency referenceMs pulseLatency <<<"$setting"
            read -r -a dllArgs <<<"$args"
            wineEnv=()
            [[ -n $pulseLatency ]] && wineEnv=(PULSE_LATENCY_MSEC="$pulseLatency")
            base=$dir/rec/$load-$name-$run
            figures=$(recordWhile "$base-dll.raw" env "${wineEnv[@]}" "$root/scripts/wine-run.sh" --dir "$dir" \
                --name "$name" --clocked "$exe" "${dllArgs[@]}" --seconds "$seconds" 2>"$base-dll.log" | tail -1) ||
                echo "tone_breaks: the DLL failed in $load $name run $run; see $base-dll.log" >&2
            printf '%s\t%s\t%s\tdll\t%s\t%s\n' "$load" "$name" "$run" "$(toneFiguresOf "$base-dll.raw")" "$figures" \
                >>"$runs_tsv"
            recordWhile "$base-reference.raw" env "${wineEnv[@]}" "$root/scripts/wine-run.sh" --dir "$dir" \
                --name "$name" --clocked "$reference" --buffer-ms "$referenceMs" --seconds "$seconds" \
                >"$base-reference.log" 2>&1 ||
                echo "tone_breaks: the reference failed in $load $name run $run; see $base-reference.log" >&2
            printf '%s\t%s\t%s\treference\t%s\t-\n' "$load" "$name" "$run" "$(toneFiguresOf "$base-reference.raw")" \
                >>"$runs_tsv"
            recordWhile "$base-native.raw" pacat --raw --format=float32le --rate=48000 --channels=2 \
                --latency-msec="$latency" "$dir/tone.raw" 2>"$base-native.log" ||
                echo "tone_breaks: pacat failed in $load $name run $run; see $base-native.log" >&2
            printf '%s\t%s\t%s\tnative\t%s\t-\n' "$load" "$name" "$run" "$(toneFiguresOf "$base-native.raw")" >>"$runs_tsv"
            tail -3 "$runs_tsv" >&2
        done
    done
    stopBusy
    notes+=("$load: load average $start at the start, $(cut -d' ' -f1-3 /proc/loadavg) at the end, CPU time stolen $(stealSince)")
done

table=$dir/table.md
{
    echo "Tone breaks on the clocked rig ($server, $(pactl info | sed -n 's/^Server Name: //p')): $seconds s of tone"
    echo "per client and run, $runs runs of each setting under each load. Each cell: Cantrelle.dll / the smallest"
    echo "WASAPI client under the same Wine (bench/wasapi_tone_reference.cpp) / pacat at the setting's latency."
    echo "Breaks are totals over the runs; the rates are per minute of tone; tone lost: frames of the tone"
    echo "skipped across the breaks (played over by silence or dropped), not counting pauses."
    for note in "${notes[@]}"; do echo "- $note"; done
    echo
    "$python" - "$runs_tsv" <<'PY'
import collections, csv, sys
rows = list(csv.DictReader(open(sys.argv[1]), delimiter="\t"))
cells = collections.OrderedDict()
for row in rows:
    cells.setdefault((row["setting"], row["load"]), {}).setdefault(row["client"], []).append(row)
order = ("dll", "reference", "native")
print("| setting | load | breaks: DLL / WASAPI / native | breaks/min | silent frames/min | tone lost/min "
      "| DLL fill target | DLL underruns |")
print("|---|---|---|---|---|---|---|---|")
for (setting, load), by_client in cells.items():
    def column(client, key, per_minute):
        runs = by_client.get(client, [])
        total = sum(int(r[key]) for r in runs)
        minutes = sum(float(r["tone_s"]) for r in runs) / 60
        return f"{total / minutes:.0f}" if per_minute and minutes > 0 else ("-" if per_minute else str(total))
    out = [setting, load]
    out.append(" / ".join(column(c, "breaks", False) for c in order))
    for key in ("breaks", "silent_frames", "skipped"):
        out.append(" / ".join(column(c, key, True) for c in order))
    figures = [dict(kv.split("=", 1) for kv in r["dll_figures"].split() if "=" in kv) for r in by_client.get("dll", [])]
    out.append(",".join(sorted({f.get("fill_target", "?") for f in figures})))
    out.append(str(sum(int(f.get("underruns", 0)) for f in figures)))
    print("| " + " | ".join(out) + " |")
PY
} | tee "$table"
echo "tone_breaks: table in $table, every run in $runs_tsv, recordings in $dir/rec" >&2
