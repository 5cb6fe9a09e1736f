#!/usr/bin/python3
"""Sets a client's heard clock against where the sink played its clicks.

    heard_clicks.py RECORDING READS [--json] [--period-ms 10] [--settle 3]

RECORDING is the sink's monitor (float32 stereo at 48000 Hz) while the
client played the benches' tone on the left and clicks on the right; the
monitor runs on the sink's clock, so its frames are the sink's time as long
as the sink never stopped (bench/heard_clicks.sh keeps it busy). READS is
the client's file: "# click SECONDS" for each click's time on its clock,
then "WALL HEARD" pairs in seconds (more columns are ignored) (bench/heard_clicks_bench.cpp,
bench/pulse_clicks_reference.c).

For click k the clock says it is heard at t_k, the wall time at which HEARD
reaches the click's time (interpolated between reads); the sink played it
at p_k, its first frame in the recording over 48000. With no error t_k -
p_k is one constant (the offset between the two axes). Both kinds of client
take a while to settle after their stream starts (a native client's
interpolated time runs ahead until its first timing update, a second in),
so the figures below count the clicks from SETTLE seconds of their clock on,
and first_click_ms says how far the first click, at 1 s, stood from them:
- spread: the largest minus the smallest t_k - p_k over those clicks;
- interval errors: (t_k+1 - t_k) - (p_k+1 - p_k) over the intervals in
  which the sink played the tone without a break (bench/tone_breaks.py),
  reported as p99 and largest of their sizes;
- drift: their sum over the sum of those intervals, in parts per million
  (the clock's rate against the sink's);
- jumps: between two reads, heard time gained minus wall time passed; the
  largest forward jump, the number larger than a period, and the number of
  backward steps.

With RECORDING.stamps (bench/stamped_record.py: when each piece of the
recording arrived, on the clients' wall clock), also:
- sink_late_ms: how far the arrivals strayed from a sink playing 48000
  frames a second (the recording's own jitter, a few tens of milliseconds,
  unless the sink stalled: then the frames above are not its time);
- offset_ms: the median of t_k minus the earliest the sink could have
  played click k (its frame's arrival, less the least delay any piece
  showed): the clock's lateness, plus a constant the two clients share.
"""

import os

import argparse
import json
import sys

import numpy as np

import tone_breaks

RATE = 48000
CLICK_LEVEL = 0.4  # the clicks are 0.8; the tone never reaches the right channel
CLICK_GAP = 2400  # frames: two onsets closer than this are one click broken by a gap


def read_reads(path):
    clicks, pairs = [], []
    with open(path) as f:
        for line in f:
            if line.startswith("# click "):
                clicks.append(float(line.split()[2]))
            elif line.strip() and not line.startswith("#"):
                wall, heard = line.split()[:2]
                pairs.append((float(wall), float(heard)))
    reads = np.array(pairs, dtype=np.float64).reshape(-1, 2)
    return np.array(clicks), reads[:, 0], reads[:, 1]


def click_onsets(right):
    above = np.abs(right) > CLICK_LEVEL
    onsets = np.flatnonzero(above[1:] & ~above[:-1]) + 1
    if len(above) and above[0]:
        onsets = np.concatenate(([0], onsets))
    kept = []
    for onset in onsets:
        if not kept or onset - kept[-1] >= CLICK_GAP:
            kept.append(int(onset))
    return np.array(kept, dtype=np.int64)


def heard_at(times, wall, heard):
    """The wall time at which the heard clock first reached each of times,
    interpolated between the reads around it; NaN where it never did."""
    out = np.full(len(times), np.nan)
    for k, time in enumerate(times):
        reached = np.flatnonzero(heard >= time)
        if len(reached) == 0:
            continue
        i = reached[0]
        if i == 0 or heard[i] == heard[i - 1]:
            out[k] = wall[i]
        else:
            share = (time - heard[i - 1]) / (heard[i] - heard[i - 1])
            out[k] = wall[i - 1] + share * (wall[i] - wall[i - 1])
    return out


def jumps(wall, heard, period):
    running = heard > 0.0  # before the device plays, the clock holds still
    w, h = wall[running], heard[running]
    if len(h) < 2:
        return {"largest_jump_ms": None, "jumps_over_period": 0, "backward_steps": 0}
    gained = np.diff(h) - np.diff(w)
    return {
        "largest_jump_ms": round(float(gained.max()) * 1e3, 3),
        "jumps_over_period": int(np.count_nonzero(gained > period)),
        "backward_steps": int(np.count_nonzero(np.diff(h) < 0.0)),
    }


def arrivals(stamps_path):
    stamps = np.loadtxt(stamps_path, ndmin=2)
    return stamps[:, 0], stamps[:, 1]


def analyse(left, right, clicks, wall, heard, period=0.010, arrived=None, settle=3.0):
    onsets = click_onsets(right)
    result = {"clicks_scheduled": len(clicks), "clicks_played": len(onsets)}
    _, _, breaks = tone_breaks.find_breaks(left)
    result["breaks"] = len(breaks)
    result.update(jumps(wall, heard, period))
    n = min(len(onsets), len(clicks))
    t = heard_at(clicks[:n], wall, heard)
    p = onsets[:n] / RATE
    known = ~np.isnan(t)
    result["clicks_timed"] = int(np.count_nonzero(known))
    if np.count_nonzero(known) < 2 or len(onsets) != len(clicks):
        return result  # a click lost or never heard: no pairing to trust
    error = t - p
    steady = (clicks[:n] >= settle) & known
    if np.count_nonzero(steady) < 2:
        return result
    result["first_click_ms"] = round(float(error[0] - np.median(error[steady])) * 1e3, 3)
    if arrived is not None:
        arrival, frames = arrived
        delay = arrival - frames / RATE  # each piece's lateness behind a sink on time, plus a constant
        result["sink_late_ms"] = round(float(delay.max() - delay.min()) * 1e3, 3)
        result["offset_ms"] = round(float(np.median(error[steady] - delay.min())) * 1e3, 3)
    result["spread_ms"] = round(float(error[steady].max() - error[steady].min()) * 1e3, 3)
    starts = [b[0] for b in breaks]
    unbroken = [
        k
        for k in range(n - 1)
        if steady[k] and steady[k + 1] and not any(onsets[k] <= s < onsets[k + 1] for s in starts)
    ]
    result["unbroken_intervals"] = len(unbroken)
    if unbroken:
        idx = np.array(unbroken)
        interval_error = (t[idx + 1] - t[idx]) - (p[idx + 1] - p[idx])
        size = np.abs(interval_error)
        result["p99_ms"] = round(float(np.percentile(size, 99)) * 1e3, 3)
        result["largest_ms"] = round(float(size.max()) * 1e3, 3)
        result["drift_ppm"] = round(float(interval_error.sum() / (p[idx + 1] - p[idx]).sum()) * 1e6, 1)
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("recording")
    parser.add_argument("reads")
    parser.add_argument("--period-ms", type=float, default=10.0)
    parser.add_argument("--settle", type=float, default=3.0, help="clock seconds before the clicks counted")
    parser.add_argument("--json", action="store_true")
    args = parser.parse_args()
    left = tone_breaks.read_channel(args.recording, channel=0)
    right = tone_breaks.read_channel(args.recording, channel=1)
    clicks, wall, heard = read_reads(args.reads)
    stamps = args.recording + ".stamps"
    arrived = arrivals(stamps) if os.path.exists(stamps) else None
    result = analyse(left, right, clicks, wall, heard, args.period_ms / 1e3, arrived, args.settle)
    print(json.dumps(result) if args.json else " ".join(f"{k}={v}" for k, v in result.items()))
    return 0 if "spread_ms" in result else 1


if __name__ == "__main__":
    sys.exit(main())
