#!/usr/bin/env bash
# Runs a sound server whose null sink plays on a real clock, for the benches
# that need what a player's device does (Wine's ALSA file device has no
# clock). Hermetic: its own runtime folder, home and D-Bus, no system
# service, no root-only setup; Wine reaches it through winepulse
# (scripts/wine-run.sh --clocked), and its monitor source records what the
# sink played.
#
#   clocked-sink.sh [--server S] start DIR [--owner PID]
#                      start the server in DIR; DIR/env holds the variables
#                      its clients need (source it). With --owner, the
#                      server is stopped when process PID ends.
#   clocked-sink.sh stop DIR
#                      stop what start started in DIR, and remove DIR/run
#   clocked-sink.sh [--server S] run CMD [ARGS...]
#                      start in a temporary folder, run CMD with the
#                      variables set, stop on any exit; exits with CMD's code
#
# S is pulseaudio (PulseAudio 16's module-null-sink; the default: it keeps a
# native client's tone unbroken on these machines) or pipewire (PipeWire with
# WirePlumber and its pulse server, as on the Steam Deck).
# Either way the sink is "rig", float32 stereo at 48000 Hz, and the
# variables are PULSE_SERVER, PULSE_CLIENTCONFIG (no autospawn),
# CANTRELLE_CLOCKED_SERVER, CANTRELLE_CLOCKED_SINK, CANTRELLE_CLOCKED_MONITOR
# and CANTRELLE_CLOCKED_DIR, and PIPEWIRE_REMOTE (with PipeWire also
# PIPEWIRE_RUNTIME_DIR): the rig's daemon, or with PulseAudio a socket that
# does not exist, so that no client reaches the session's own PipeWire.
# Record what the sink plays with scripts/record-sink.sh.
set -euo pipefail

server=pulseaudio
sink=rig
bus=""  # the private session bus, once there is one

usage() {
    sed -n '2,/^set -euo/p' "$0" | sed -e '$d' -e 's/^# \{0,1\}//' >&2
    exit 2
}

# Only what is set here reaches the server (run in the background, it
# becomes the server, whose id spawn records): none of the caller's sound
# server, session bus or settings.
server_env() {
    exec env -u PULSE_SERVER -u PULSE_CLIENTCONFIG -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY -u WAYLAND_DISPLAY \
        HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run" XDG_CONFIG_HOME="$dir/home/.config" \
        XDG_STATE_HOME="$dir/home/.state" XDG_DATA_HOME="$dir/home/.local/share" \
        PULSE_RUNTIME_PATH="$dir/run/pulse" PULSE_STATE_PATH="$dir/home/.state/pulse" ${bus:+DBUS_SESSION_BUS_ADDRESS=$bus} \
        "$@"
}

# Starts a server process in the background and records it for stop.
spawn() {
    local log=$1
    shift
    server_env "$@" >"$dir/$log.log" 2>&1 </dev/null &
    echo "$! $1" >>"$dir/pids"
}

wait_for() {
    local what=$1
    shift
    for _ in $(seq 100); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    echo "clocked-sink: $what did not come up in 10 s; logs in $dir" >&2
    return 1
}

client_pactl() { PULSE_SERVER=$pulse_server PULSE_CLIENTCONFIG=$dir/client.conf pactl "$@"; }
sink_ready() { client_pactl list short sinks | grep -q "^[0-9]*[[:space:]]$sink[[:space:]]"; }
default_sink() { client_pactl set-default-sink "$sink" && client_pactl info | grep -q "^Default Sink: $sink\$"; }

start_pulseaudio() {
    # PulseAudio reads its daemon.conf from the private home. As root it
    # warns and runs: -n skips the system's default.pa, which would load
    # modules that need a session (D-Bus, udev, X11); the ones we need are
    # loaded here. The sink sleeps as soon as nothing plays, as a sound
    # card's does: awake and idle, a null sink renders up to 2 s of silence
    # ahead, which it cannot take back for a new stream, and that stream
    # would wait for it.
    mkdir -p "$dir/home/.config/pulse"
    cat >"$dir/home/.config/pulse/daemon.conf" <<CONF
default-sample-format = float32le
default-sample-rate = 48000
default-sample-channels = 2
realtime-scheduling = yes
exit-idle-time = -1
CONF
    pulse_server=unix:$dir/run/pulse/native
    spawn pulseaudio pulseaudio -n --daemonize=no --use-pid-file=no --log-target=stderr --log-level=notice \
        --load="module-native-protocol-unix socket=$dir/run/pulse/native auth-anonymous=1" \
        --load="module-null-sink sink_name=$sink rate=48000 channels=2 format=float32le sink_properties=device.description=Rig" \
        --load="module-suspend-on-idle timeout=0"
}

start_pipewire() {
    # The sink is a node of the graph from the start, and it drives the
    # graph from its own timer on CLOCK_MONOTONIC, as a sound card would
    # with its own clock.
    mkdir -p "$dir/home/.config/pipewire/pipewire.conf.d" "$dir/home/.config/wireplumber/main.lua.d" \
        "$dir/home/.config/wireplumber/bluetooth.lua.d"
    cat >"$dir/home/.config/pipewire/pipewire.conf.d/rig.conf" <<CONF
context.objects = [
    { factory = adapter
      args = {
          factory.name = support.null-audio-sink
          node.name = $sink
          node.description = Rig
          media.class = Audio/Sink
          audio.position = [ FL FR ]
          audio.rate = 48000
          node.driver = true
          priority.driver = 2000
          monitor.channel-volumes = true
      }
    }
]
CONF
    # No hardware to look for: the monitors would only log their absence.
    cat >"$dir/home/.config/wireplumber/main.lua.d/90-rig.lua" <<'CONF'
alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
CONF
    echo 'bluez_monitor.enabled = false' >"$dir/home/.config/wireplumber/bluetooth.lua.d/90-rig.lua"
    pulse_server=unix:$dir/run/pulse/native
    # WirePlumber will not run without a session bus: a private one.
    spawn dbus dbus-daemon --session --address="unix:path=$dir/run/bus" --nofork --nopidfile
    wait_for "dbus-daemon" test -S "$dir/run/bus"
    bus="unix:path=$dir/run/bus"
    spawn pipewire pipewire
    wait_for "pipewire" test -S "$dir/run/pipewire-0"
    spawn wireplumber wireplumber
    spawn pipewire-pulse pipewire-pulse
}

start() {
    [[ -n $dir ]] || usage
    case "$server" in
        pipewire) command -v pipewire-pulse >/dev/null && command -v wireplumber >/dev/null ;;
        pulseaudio) command -v pulseaudio >/dev/null ;;
        *) echo "clocked-sink: unknown server $server (pipewire or pulseaudio)" >&2; exit 2 ;;
    esac || { echo "clocked-sink: $server is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
    command -v pactl >/dev/null || { echo "clocked-sink: pactl not found (scripts/setup.sh)" >&2; exit 1; }
    mkdir -p "$dir"
    dir=$(realpath "$dir")
    [[ ! -s $dir/pids ]] || { echo "clocked-sink: a server already runs in $dir (stop it first)" >&2; exit 1; }
    rm -rf "$dir/run" "$dir/home"
    mkdir -p "$dir/run" "$dir/home"
    chmod 700 "$dir/run"
    : >"$dir/pids"
    # Clients never start a server of their own when this one is missing.
    echo "autospawn = no" >"$dir/client.conf"
    "start_$server"
    # PipeWire's pulse server refuses a default sink until WirePlumber has
    # published its settings, a moment after the sink appears.
    if ! wait_for "the $server sink" sink_ready || ! wait_for "the default sink" default_sink; then
        stop
        exit 1
    fi
    {
        echo "export PULSE_SERVER=$pulse_server"
        echo "export PULSE_CLIENTCONFIG=$dir/client.conf"
        # PipeWire's clients, and the library's provider 0, find the rig's
        # daemon, or none (not the caller's session's, where one runs).
        if [[ $server == pipewire ]]; then
            echo "export PIPEWIRE_RUNTIME_DIR=$dir/run"
            echo "export PIPEWIRE_REMOTE=pipewire-0"
        else
            echo "export PIPEWIRE_REMOTE=$dir/run/no-pipewire-here"
        fi
        echo "export CANTRELLE_CLOCKED_SERVER=$server"
        echo "export CANTRELLE_CLOCKED_SINK=$sink"
        echo "export CANTRELLE_CLOCKED_MONITOR=$sink.monitor"
        echo "export CANTRELLE_CLOCKED_DIR=$dir"
    } >"$dir/env"
    if [[ -n $owner ]]; then
        # Stops the server once its owner is gone, however it ended.
        (
            trap '' HUP INT
            while kill -0 "$owner" 2>/dev/null && [[ -s $dir/pids ]]; do sleep 1; done
            [[ -s $dir/pids ]] && "$0" stop "$dir"
        ) >/dev/null 2>&1 </dev/null &
        disown
    fi
}

stop() {
    [[ -n $dir && -d $dir ]] || return 0
    dir=$(realpath "$dir")
    local pid name pids=()
    if [[ -f $dir/pids ]]; then
        # Only the processes start recorded, and only while they still run
        # the program it started (a finished one's id may have been reused).
        while read -r pid name; do
            if [[ $(cat "/proc/$pid/comm" 2>/dev/null) == "${name:0:15}" ]]; then
                kill "$pid" 2>/dev/null || true
                pids+=("$pid")
            fi
        done < <(tac "$dir/pids")
        for _ in $(seq 30); do
            local alive=0
            for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
            [[ $alive == 0 ]] && break
            sleep 0.1
        done
        for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
        : >"$dir/pids"
    fi
    rm -rf "$dir/run"
}

dir=""
owner=""
while [[ $# -gt 0 ]]; do
    case "$1" in
        --server) server=$2; shift 2 ;;
        -h | --help) usage ;;
        *) break ;;
    esac
done
command=${1:-}
[[ $# -gt 0 ]] && shift
case "$command" in
    start)
        [[ $# -ge 1 ]] || usage
        dir=$1
        shift
        [[ ${1:-} == --owner ]] && { owner=$2; shift 2; }
        [[ $# -eq 0 ]] || usage
        start
        ;;
    stop)
        [[ $# -eq 1 ]] || usage
        dir=$1
        stop
        ;;
    run)
        [[ $# -ge 1 ]] || usage
        dir=$(mktemp -d "${TMPDIR:-/tmp}/cantrelle-sink.XXXXXX")
        trap 'stop; rm -rf "$dir"' EXIT
        trap 'exit 130' INT TERM HUP
        owner=$$
        start
        set +e
        (
            # shellcheck disable=SC1091
            source "$dir/env"
            "$@"
        )
        exit $?
        ;;
    *) usage ;;
esac
