#!/usr/bin/env bash
# The main job: sets the machine up, builds Cantrelle.dll and the metronome
# example, and runs the metronome under Wine with the ALSA file device as
# its sound card while a helper presses the space bar at known moments.
# Then writes what was played to build/demo/metronome.wav, draws
# build/demo/metronome.png (waveform, scheduled beats, presses) and prints
# where each beat landed: every beat on its scheduled frame, or exit 1.
#
# With --native it builds libcantrelle.so and the metronome for Linux
# instead and plays through a sound server: the clocked rig's null sink
# (scripts/clocked-sink.sh; PulseAudio, or PipeWire with --server pipewire,
# which the library then plays through with its own client library), whose
# monitor records what it played; no key presses (Linux input is not
# built), the same report.
#
#   scripts/demo.sh [--native [--server pulseaudio|pipewire]] [--tempo BPM] [--bars N]
#                                                            (the rest passed to the metronome)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${CANTRELLE_JOBS:-$(nproc)}
native=0
server=pulseaudio
if [[ ${1:-} == --native ]]; then
    native=1
    shift
    if [[ ${1:-} == --server ]]; then
        server=${2:?--server needs pulseaudio or pipewire}
        shift 2
    fi
fi

scripts/setup.sh
out=$root/build/demo
mkdir -p "$out"

if ((native)); then
    cmake --preset release >/dev/null
    cmake --build --preset release -j "$jobs" --target cantrelle metronome
    export DEMO_OUT=$out
    scripts/clocked-sink.sh --server "$server" run bash -c '
        set -euo pipefail
        scripts/record-sink.sh --format s16 >"$DEMO_OUT/capture.raw" &
        recorder=$!
        sleep 0.3
        status=0
        build/release/metronome "$@" >"$DEMO_OUT/metronome.txt" 2>"$DEMO_OUT/engine-log.txt" || status=$?
        sleep 0.3
        kill "$recorder"
        wait "$recorder" || true
        exit $status
    ' metronome "$@"
    echo "==== the metronome said (build/demo/metronome.txt; engine log in build/demo/engine-log.txt)"
    cat "$out/metronome.txt"
    echo "==== what the sink played"
    exec /usr/bin/python3 demo/report.py "$out/capture.raw" "$out/metronome.txt" "$out"
fi
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs" --target cantrelle metronome press_keys

wine=$(mktemp -d "${TMPDIR:-/tmp}/cantrelle-demo.XXXXXX")
trap 'scripts/wine-run.sh --cleanup "$wine"; rm -rf "$wine"' EXIT
scripts/wine-run.sh --setup "$wine"

# The file device has no clock: at each 10 ms tick Wine hands ALSA up to
# 1920 frames of what the stream holds, and a tick that finds nothing to
# hand on writes a period of silence first, which moves every later beat in
# the capture. The default queue (1440 frames) goes whole at one tick, so
# the audio thread must refill it before the next, 5 to 10 ms later; 4 s of
# queue last about a second without a refill, more than any hold-up of the
# audio thread seen on a loaded two-core machine (docs/guide.md, "The demo
# on Wine's file device").
queue_ms=4000
# The presses start with the metronome; the file device plays about four
# times faster than real time here, so they fall wherever they fall between
# the beats.
scripts/wine-run.sh --dir "$wine" --name presses build/windows/press_keys.exe 1500 2000 2500 3000 \
    >"$out/presses.txt" 2>&1 &
presses=$!
scripts/wine-run.sh --dir "$wine" --name metronome build/windows/metronome.exe --buffer-ms "$queue_ms" "$@" \
    >"$out/metronome.txt" 2>"$out/engine-log.txt"
wait "$presses" || true

echo "==== the metronome said (build/demo/metronome.txt; engine log in build/demo/engine-log.txt)"
cat "$out/metronome.txt"
echo "==== what the device played"
/usr/bin/python3 demo/report.py "$wine/metronome/capture.raw" "$out/metronome.txt" "$out"
