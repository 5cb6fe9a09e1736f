# shellcheck shell=bash disable=SC2154 # root, dir and bench are the caller's
# What the benches on Wine and on the clocked rig share: sourced by
# bench/*.sh after `set -euo pipefail` and after setting `root` (the
# checkout); `dir` (the bench's
# output folder, made absolute) and `bench` (its name, for messages) before
# the functions that use them run.

# The comment block at the top of the calling script, from its second line to
# `set -euo pipefail`, printed as its usage.
benchUsage() {
    sed -n '2,/^set -euo/p' "$0" | sed -e '$d' -e 's/^# \{0,1\}//' >&2
}

# The entries of the second and later arguments whose name (the text before
# the first `|`) is listed in the first, a comma-separated list (all of them
# when it is empty), in the array `settings`; exits naming the bench ($bench)
# when none is.
selectSettings() {
    local only=$1
    shift
    settings=()
    local setting
    for setting in "$@"; do
        if [[ -z $only || ,$only, == *",${setting%%|*},"* ]]; then settings+=("$setting"); fi
    done
    [[ ${#settings[@]} -gt 0 ]] || { echo "$bench: no setting named in $only" >&2; exit 2; }
}

# Busy loops, as load beside a run.
busyPids=()
startBusy() {
    local i
    for ((i = 0; i < $1; i++)); do
        sh -c 'while :; do :; done' &
        busyPids+=($!)
    done
}
stopBusy() {
    local pid
    for pid in "${busyPids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${busyPids[@]}"; do wait "$pid" 2>/dev/null || true; done
    busyPids=()
}

# The share of CPU time the hypervisor gave to others since the mark (steal
# in /proc/stat): on a shared virtual machine it delays threads as load does,
# without showing in the load average.
markSteal() { read -r _ a b c d e f g h _ </proc/stat; stealMark=$h; totalMark=$((a + b + c + d + e + f + g + h)); }
stealSince() {
    read -r _ a b c d e f g h _ </proc/stat
    echo "$(((h - stealMark) * 100 / (a + b + c + d + e + f + g + h - totalMark + 1)))%"
}

# The clocked rig on the sound server named (pulseaudio or pipewire),
# started for this script, with its environment sourced: winepulse and
# pacat/parec reach it from here on.
startRig() {
    "$root/scripts/clocked-sink.sh" --server "$1" start "$dir/sink" --owner $$
    # shellcheck disable=SC1091
    source "$dir/sink/env"
}

# The provider libcantrelle.so plays through on the rig's server named:
# PipeWire's own client library (3) or libpulse (4). Named rather than left
# to provider 0, which picks PipeWire wherever the caller's session runs one,
# rig or not.
nativeProviderOf() {
    case "$1" in
        pipewire) echo 3 ;;
        pulseaudio) echo 4 ;;
        *) echo "$bench: unknown server $1 (pulseaudio or pipewire)" >&2; exit 2 ;;
    esac
}

# Records the rig's monitor into $1 while the rest of the arguments run;
# their exit status. stopRecorder ends a recording an interrupt left behind.
recorder=""
stopRecorder() {
    [[ -n $recorder ]] || return 0
    kill "$recorder" 2>/dev/null || true
    wait "$recorder" 2>/dev/null || true
    recorder=""
}
recordWhile() {
    local file=$1
    shift
    "$root/scripts/record-sink.sh" >"$file" &
    recorder=$!
    sleep 0.3
    local status=0
    "$@" || status=$?
    sleep 0.3
    stopRecorder
    return $status
}

# A tone recording's figures (bench/tone_breaks.py), tab-separated: tone
# seconds, breaks, silent frames, frames skipped and repeated.
toneFiguresOf() {
    /usr/bin/python3 "$root/bench/tone_breaks.py" --json "$1" | /usr/bin/python3 -c 'import json, sys
r = json.load(sys.stdin)
print("\t".join(str(r[k]) for k in ("tone_seconds", "breaks", "silent_frames", "skipped", "repeated")))'
}

# What every bench leaves behind on any exit: busy loops, Wine's processes,
# the rig (if it started one).
cleanupBench() {
    stopBusy
    "$root/scripts/wine-run.sh" --cleanup "$dir" || true
    "$root/scripts/clocked-sink.sh" stop "$dir/sink" || true
}
