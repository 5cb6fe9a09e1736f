#!/usr/bin/python3
"""Counts the breaks in a steady tone recorded from a sound server's monitor.

    tone_breaks.py RECORDING [--format float32|s16] [--channels 2] [--channel 0]
                             [--rate 48000] [--frequency 436] [--list N] [--json]
    tone_breaks.py --write-tone SECONDS FILE   (the tone, float32 stereo, for a native player)

A break is any stretch where the recording stops being the tone: a run of
silence (the stream ran dry), a jump of the tone's phase (frames lost or
repeated), or both at once. A pure sine obeys x[n+1] = 2 cos(w) x[n] - x[n-1]
exactly, so the residual of that recurrence is a few rounding steps on the
tone and large wherever its phase, level or presence changes; runs of zeros
are the silence. Both are only counted between the tone's first and last
sounding frames: a stream's start and end are not breaks.

The benches' tone has 109 cycles in 12000 frames (436 Hz at 48000 Hz): as 109
and 12000 share no factor, each of the 12000 frames of a loop has a phase of
its own, so the phase fitted over a few frames tells the frame. Comparing the
frame before a break with the frame after it tells how much tone the break
lost (skipped) or played twice (repeated), modulo 12000 frames; 0 means the
tone only paused.
"""

import argparse
import json
import math
import sys

import numpy as np

SILENCE = 1e-4  # below any sample of the tone that is not at a zero crossing
MIN_SILENT_RUN = 4  # frames; a sine at 436 Hz crosses zero in one frame
RESIDUAL = 1e-3  # about 33 steps of 16 bits: far above rounding, far below a jump
MERGE = 64  # frames between two faults that still make one break
EDGE = 8  # frames at the tone's start and end where a fault is its onset
LOOP = 12000  # frames of the tone before its phases repeat
LOOP_CYCLES = 109
PHASE = 0.3  # the tone's phase at its frame 0
FIT = 64  # frames over which a position is fitted


def read_channel(path, sample_format="float32", channels=2, channel=0):
    dtype = {"float32": "<f4", "s16": "<i2"}[sample_format]
    data = np.fromfile(path, dtype=dtype)
    data = data[: len(data) // channels * channels].reshape(-1, channels)[:, channel]
    if sample_format == "s16":
        return data.astype(np.float64) / 32768.0
    return data.astype(np.float64)


def position(x, start, rate=48000, frequency=436.0):
    """The tone's frame (modulo LOOP) at x[start], fitted over FIT frames
    from there, or None when those frames are not all there."""
    if start < 0 or start + FIT > len(x):
        return None
    w = 2.0 * math.pi * frequency / rate
    k = np.arange(FIT)
    basis = np.stack((np.sin(w * k), np.cos(w * k)), axis=1)
    (a, b), *_ = np.linalg.lstsq(basis, x[start : start + FIT], rcond=None)
    phase = math.atan2(b, a)  # x[start + k] = level * sin(w k + phase)
    steps = round((phase - PHASE) * LOOP / (2.0 * math.pi)) % LOOP  # LOOP_CYCLES * frame, modulo LOOP
    return steps * pow(LOOP_CYCLES, -1, LOOP) % LOOP


def tone_jump(x, start, end, sounding, rate=48000, frequency=436.0):
    """Tone frames lost (> 0) or played twice (< 0) across the break
    x[start:end], whose `sounding` frames are taken for tone (the frames
    beside a pause or a jump that the residual flags): the frame after it
    against the one that would follow the frame before it. None where
    either side is too short to fit."""
    before = position(x, start - FIT, rate, frequency)
    after = position(x, end, rate, frequency)
    if before is None or after is None:
        return None
    jump = (after - (before + FIT + sounding)) % LOOP
    return jump - LOOP if jump > LOOP // 2 else jump


def find_breaks(x, rate=48000, frequency=436.0):
    """Returns (first, last, breaks): the tone's span as frame indices and a
    list of (start, length, silent_frames, jump) for each break inside it
    (jump: see tone_jump)."""
    sounding = np.flatnonzero(np.abs(x) > SILENCE)
    if len(sounding) < 3:
        return 0, 0, []
    first, last = int(sounding[0]), int(sounding[-1])

    bad = np.zeros(len(x), dtype=bool)
    # Silence: runs of at least MIN_SILENT_RUN quiet frames.
    quiet = np.abs(x) <= SILENCE
    edges = np.diff(np.concatenate(([0], quiet.astype(np.int8), [0])))
    run_starts = np.flatnonzero(edges == 1)
    run_ends = np.flatnonzero(edges == -1)
    for start, end in zip(run_starts, run_ends):
        if end - start >= MIN_SILENT_RUN:
            bad[start:end] = True
    # Discontinuities: the recurrence's residual at frame n involves n-1..n+1.
    c = 2.0 * math.cos(2.0 * math.pi * frequency / rate)
    residual = np.abs(x[2:] - c * x[1:-1] + x[:-2])
    jumps = np.flatnonzero(residual > RESIDUAL) + 1
    for offset in (-1, 0, 1):
        bad[np.clip(jumps + offset, 0, len(x) - 1)] = True

    lo, hi = first + EDGE, last - EDGE
    if hi <= lo:
        return first, last, []
    bad_frames = np.flatnonzero(bad[lo : hi + 1]) + lo
    breaks = []
    if len(bad_frames) == 0:
        return first, last, breaks
    # Group the faulty frames: a gap of fewer than MERGE good frames joins two.
    splits = np.flatnonzero(np.diff(bad_frames) > MERGE) + 1
    for group in np.split(bad_frames, splits):
        start, end = int(group[0]), int(group[-1]) + 1
        silent = int(np.count_nonzero(quiet[start:end] & bad[start:end]))
        # Servers fill a gap with exact zeros; a quiet frame of tone beside
        # it is still tone.
        jump = tone_jump(x, start, end, int(np.count_nonzero(x[start:end])), rate, frequency)
        breaks.append((start, end - start, silent, jump))
    return first, last, breaks


def summarize(x, rate=48000, frequency=436.0):
    first, last, breaks = find_breaks(x, rate, frequency)
    seconds = (last - first + 1) / rate if last > first else 0.0
    silent = sum(b[2] for b in breaks)
    jumps = [b[3] for b in breaks if b[3] is not None]
    per_minute = 60.0 / seconds if seconds > 0 else 0.0
    return {
        "tone_seconds": round(seconds, 3),
        "breaks": len(breaks),
        "silent_frames": silent,
        "break_frames": sum(b[1] for b in breaks),
        "skipped": sum(j for j in jumps if j > 0),
        "repeated": -sum(j for j in jumps if j < 0),
        "breaks_per_minute": round(len(breaks) * per_minute, 2),
        "silent_frames_per_minute": round(silent * per_minute, 1),
        "list": breaks,
    }


def tone(frames, rate=48000, frequency=436.0, level=0.5, phase=0.3):
    """The benches' tone, as tone_breaks_bench.cpp plays it."""
    n = np.arange(frames)
    return level * np.sin(2.0 * math.pi * frequency * n / rate + phase)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--write-tone":
        x = tone(int(float(sys.argv[2]) * 48000)).astype("<f4")
        np.stack((x, x), axis=1).tofile(sys.argv[3])
        return 0
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("recording")
    parser.add_argument("--format", default="float32", choices=["float32", "s16"])
    parser.add_argument("--channels", type=int, default=2)
    parser.add_argument("--channel", type=int, default=0)
    parser.add_argument("--rate", type=int, default=48000)
    parser.add_argument("--frequency", type=float, default=436.0)
    parser.add_argument("--list", type=int, default=0, help="print the first N breaks on stderr")
    parser.add_argument("--json", action="store_true")
    args = parser.parse_args()
    x = read_channel(args.recording, args.format, args.channels, args.channel)
    result = summarize(x, args.rate, args.frequency)
    for start, length, silent, jump in result["list"][: args.list]:
        print(
            f"break at {start / args.rate:.3f} s: {length} frames, {silent} of them silent; tone jumped {jump}",
            file=sys.stderr,
        )
    if args.json:
        result["list"] = result["list"][: args.list]
        print(json.dumps(result))
    else:
        print(
            f"{result['tone_seconds']:.1f} s of tone: {result['breaks']} breaks, {result['silent_frames']} silent "
            f"frames ({result['breaks_per_minute']:.1f} breaks and {result['silent_frames_per_minute']:.0f} "
            f"silent frames a minute); tone skipped {result['skipped']}, repeated {result['repeated']} frames"
        )
    return 0 if result["tone_seconds"] > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
