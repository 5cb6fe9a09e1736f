#!/usr/bin/env bash
# How long a game waits for loadencoded, beside the command-line decoders
# of the same formats on the same files, run in turns on this machine.
#
#   bench/decode_speed.sh [--repeats N] [--seconds S] [--dir DIR] [--no-wine]
#
# Makes a stereo 48000 Hz song of S seconds (default 180: pink noise under a
# slow tremolo, as hard on the lossy coders as music), encodes it as 16-bit
# WAV, FLAC, Ogg Vorbis, Ogg Opus and MP3 with Debian's encoders, then, one
# format after another, times N runs (default 5) of the reference decoder
# (sox, flac, oggdec, opusdec, mpg123, writing to /dev/null), N loads with
# loadencoded in libcantrelle.so (the bench preset) and, unless --no-wine, N
# in Cantrelle.dll under Wine (the windows preset). Prints the medians in
# milliseconds per minute of audio and each library's ratio to the
# reference. Builds what it needs.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
repeats=5
seconds=180
dir=$root/build/decode-speed
wine=1
while [[ $# -gt 0 ]]; do
    case $1 in
        --repeats) repeats=$2; shift 2 ;;
        --seconds) seconds=$2; shift 2 ;;
        --dir) dir=$2; shift 2 ;;
        --no-wine) wine=0; shift ;;
        *) sed -n '2,/^set -euo/p' "$0" | sed -e '$d' -e 's/^# \{0,1\}//' >&2; exit 2 ;;
    esac
done
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

cmake --preset bench >/dev/null
cmake --build --preset bench --target decode_cost_bench >/dev/null
native=$root/build/bench/bench/decode_cost_bench
if [[ $wine == 1 ]]; then
    cmake --preset windows >/dev/null
    cmake --build --preset windows --target decode_cost_bench >/dev/null
    "$root/scripts/wine-run.sh" --setup "$dir/wine" >/dev/null
    trap '"$root/scripts/wine-run.sh" --cleanup "$dir/wine" >/dev/null 2>&1 || true' EXIT
fi

cd "$dir"
sox -n -r 48000 -c 2 -b 16 song.wav synth "$seconds" pinknoise tremolo 0.5 60 vol 0.5
flac --silent --force -o song.flac song.wav
oggenc --quiet -q 5 -o song.ogg song.wav
opusenc --quiet --bitrate 128 song.wav song.opus
lame --quiet -V 2 song.wav song.mp3

# format|file|reference decoder command
formats=(
    "WAV 16-bit|song.wav|sox song.wav -t f32 /dev/null"
    "FLAC|song.flac|flac --silent --decode --force -o /dev/null song.flac"
    "Ogg Vorbis|song.ogg|oggdec --quiet -o /dev/null song.ogg"
    "Ogg Opus|song.opus|opusdec --quiet song.opus /dev/null"
    "MP3|song.mp3|mpg123 -q -w /dev/null song.mp3"
)

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
# Milliseconds per minute of audio of one run of a command.
timed() {
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    awk -v ns=$((end - start)) -v s="$seconds" 'BEGIN {printf "%.1f\n", ns / 1e6 * 60 / s}'
}

printf '%s s of stereo 48000 Hz audio, %s runs each, median ms per minute of audio\n' "$seconds" "$repeats"
printf '%-11s %9s %10s %10s %6s' format bytes reference .so ratio
[[ $wine == 1 ]] && printf ' %10s %6s' dll ratio
printf '\n'
for entry in "${formats[@]}"; do
    IFS='|' read -r name file command <<<"$entry"
    reference=()
    for ((r = 0; r < repeats; r++)); do
        # shellcheck disable=SC2086 # the command's words
        reference+=("$(timed $command)")
    done
    # The libraries load the file N times in one process: the first load
    # pays for starting the decoders (GStreamer under Wine: about 0.1 s).
    lib=$("$native" "$seconds" "$repeats" "$file" | awk '{print $2}')
    if [[ $wine == 1 ]]; then
        d=$("$root/scripts/wine-run.sh" --dir "$dir/wine" --name decode \
            "$root/build/windows/decode_cost_bench.exe" "$seconds" "$repeats" "Z:$dir/$file" | tr -d '\r' | awk '{print $2}')
    fi
    ref=$(printf '%s\n' "${reference[@]}" | median)
    printf '%-11s %9s %10s %10s %6s' "$name" "$(stat -c %s "$file")" "$ref" "$lib" \
        "$(awk -v a="$lib" -v b="$ref" 'BEGIN {printf "%.2f", a / b}')"
    if [[ $wine == 1 ]]; then
        printf ' %10s %6s' "$d" "$(awk -v a="$d" -v b="$ref" 'BEGIN {printf "%.2f", a / b}')"
    fi
    printf '\n'
done
