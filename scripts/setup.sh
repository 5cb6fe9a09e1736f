#!/usr/bin/env bash
# Installs the Debian 12 packages that building, testing and the demo need,
# and builds the Ogg decoders of the Windows build (scripts/windows-codecs.sh).
# Safe to run again: when everything is in place it returns at once,
# without touching the network.
set -euo pipefail

packages=(
    # native build and unit tests
    cmake ninja-build g++ binutils libgtest-dev libgmock-dev libbenchmark-dev
    # sample rate conversion of the native build
    pkg-config libsoxr-dev
    # the native build's decoders (loadencoded: WAV, FLAC, Ogg Vorbis, Ogg
    # Opus, MP3), and the encoders that make its test files from a
    # generated signal
    libsndfile1-dev sox flac vorbis-tools opus-tools lame
    # the Ogg decoder the Windows build carries, tested natively too; make
    # and curl build that decoder for Windows (scripts/windows-codecs.sh)
    libvorbis-dev libopusfile-dev make curl
    # bench/decode_speed.sh: the reference MP3 decoder
    mpg123
    # the format check
    clang-format
    # Cantrelle.dll: MinGW-w64 with the posix thread model (std::thread,
    # std::mutex); GoogleTest sources to build its Windows test programs
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 googletest
    # running them: Wine, ALSA (its file device stands in for a sound card)
    # and GStreamer's plugins, which Wine's Media Foundation resampler and
    # decoders are built on (base: conversion; good: WAV, FLAC and MP3)
    wine64 libasound2 gstreamer1.0-plugins-base gstreamer1.0-plugins-good
    # the clocked rig (scripts/clocked-sink.sh): sound servers whose null
    # sink plays on a real clock, reached by Wine's winepulse; pacat and
    # parec play the native reference and record the sink's monitor, and
    # pw-play PipeWire's
    pulseaudio pulseaudio-utils pipewire pipewire-bin pipewire-pulse wireplumber
    # the native output's headers (both client libraries are opened at run
    # time); libpulse's also build the heard-clock bench's native reference
    libpulse-dev libpipewire-0.3-dev
    # the exports fuzzer: clang with libFuzzer and its sanitizer runtimes
    clang libclang-rt-14-dev
    # the packages: Cantrelle.lib (llvm-dlltool), the MSVC-style client
    # that proves it links (clang, lld-link; llvm-readobj reads the .lib),
    # the release archive (zip; unzip to check it)
    llvm lld zip unzip
    # the demo's report: the waveform drawn as a PNG
    python3 python3-numpy python3-matplotlib
    # the C# binding's test: Mono's C# compiler (mcs) and runtime (mono)
    mono-mcs mono-runtime
)

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ $status == "install ok installed" ]] || missing+=("$package")
done
if [[ ${#missing[@]} -eq 0 ]]; then
    echo "setup: all ${#packages[@]} packages installed"
else
    echo "setup: installing ${missing[*]}"
    sudo=()
    if [[ $(id -u) -ne 0 ]]; then
        command -v sudo >/dev/null || { echo "setup: run as root (or install sudo) to install packages" >&2; exit 1; }
        sudo=(sudo)
    fi
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update
    # With recommends, as on the machines where the Wine setup was verified.
    "${sudo[@]}" apt-get install -y "${missing[@]}"
fi

# The Ogg decoders Cantrelle.dll carries, cross-built once from Debian's
# source tarballs.
"$(dirname "$0")/windows-codecs.sh"
