#!/usr/bin/env bash
# Writes what the clocked rig's sink plays (scripts/clocked-sink.sh) to
# standard output, raw stereo at 48000 Hz, until it is stopped; run it
# inside the rig. The recorder is exec'd, so a signal to this process
# reaches it.
#
#   record-sink.sh [--format f32|s16] [--latency-ms N]
#
# --format      float32 or signed 16-bit, little-endian (f32)
# --latency-ms  the room the recorder keeps (100): a recorder with less
#               loses frames on a loaded machine
#
# On PipeWire, PipeWire's own recorder on the sink: its pulse server in the
# way breaks the recording under load as often as the clients measured.
set -euo pipefail

format=f32
latency=100
while [[ $# -gt 0 ]]; do
    case "$1" in
        --format) format=$2; shift 2 ;;
        --latency-ms) latency=$2; shift 2 ;;
        *) sed -n '2,/^set -euo/p' "$0" | sed -e '$d' -e 's/^# \{0,1\}//' >&2; exit 2 ;;
    esac
done
case "$format" in
    f32) pulseFormat=float32le ;;
    s16) pulseFormat=s16le ;;
    *) echo "record-sink: unknown format $format (f32 or s16)" >&2; exit 2 ;;
esac
[[ -n ${CANTRELLE_CLOCKED_SINK:-} ]] || { echo "record-sink: run inside scripts/clocked-sink.sh run" >&2; exit 2; }

if [[ ${CANTRELLE_CLOCKED_SERVER:-} == pipewire ]]; then
    exec pw-record --target "$CANTRELLE_CLOCKED_SINK" -P stream.capture.sink=true --format "$format" --rate 48000 \
        --channels 2 --latency "${latency}ms" -
fi
exec parec -d "$CANTRELLE_CLOCKED_MONITOR" --raw --format="$pulseFormat" --rate=48000 --channels=2 \
    --latency-msec="$latency"
