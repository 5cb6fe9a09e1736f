#!/usr/bin/python3
"""The tone-break counter against recordings with faults put in by hand."""

import math
import os
import sys
import tempfile
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tone_breaks  # noqa: E402

RATE = 48000
FREQUENCY = 436.0  # the benches' tone: 109 cycles in 12000 frames


def tone(frames, phase=0.3, level=0.5):
    n = np.arange(frames)
    return level * np.sin(2 * math.pi * FREQUENCY * n / RATE + phase)


def with_lead(x, lead=4800):
    """The stream's silence before it starts and after it ends, as recorded."""
    return np.concatenate((np.zeros(lead), x, np.zeros(lead)))


def pause(x, at, frames):
    """The stream ran dry for `frames`, then went on where it stopped."""
    return np.concatenate((x[:at], np.zeros(frames), x[at:]))


def breaks_of(x):
    return tone_breaks.find_breaks(x, RATE, FREQUENCY)[2]


class ToneBreaksTest(unittest.TestCase):
    def test_a_clean_tone_has_no_break_whatever_its_start_and_rounding(self):
        for phase in (0.0, 0.3, math.pi / 2, 2.0):
            x = with_lead(tone(3 * RATE, phase))
            self.assertEqual(breaks_of(x), [], phase)
            rounded = np.round(x * 32768) / 32768
            self.assertEqual(breaks_of(rounded), [], phase)

    def test_each_pause_is_one_break_with_its_silent_frames(self):
        rng = np.random.default_rng(7)
        for frames in (1, 3, 4, 48, 480, 960, 2400):
            for at in rng.integers(RATE // 10, RATE, size=20):
                x = with_lead(pause(tone(2 * RATE), int(at), frames))
                found = breaks_of(x)
                self.assertEqual(len(found), 1, (frames, at))
                start, length, silent, _ = found[0]
                # A tone frame beside the pause may itself round to silence.
                self.assertLessEqual(abs(silent - frames), 1, (frames, at))
                self.assertLessEqual(start, 4800 + at)
                self.assertGreaterEqual(start + length, 4800 + at + frames)
                self.assertEqual(found[0][3], 0, (frames, at))  # the tone only paused

    def test_lost_and_repeated_tone_is_a_break_without_silence_that_says_how_much(self):
        rng = np.random.default_rng(11)
        x = tone(3 * RATE)
        for jump in (-1200, -480, -100, 7, 240, 256, 481, 5000):  # a whole cycle is 110.09 frames
            for at in rng.integers(RATE // 10, RATE, size=20):
                at = int(at)
                broken = np.concatenate((x[:at], x[at + jump :]))  # skips `jump` frames, or repeats -jump
                found = breaks_of(with_lead(broken))
                self.assertEqual(len(found), 1, (jump, at))
                self.assertEqual(found[0][2], 0, (jump, at))
                self.assertEqual(found[0][3], jump, at)

    def test_a_pause_that_replaces_tone_says_how_much_was_lost(self):
        # A server that plays silence in the place of late data, then skips it.
        x = tone(2 * RATE)
        for frames in (256, 480, 1024):
            broken = np.concatenate((x[:20000], np.zeros(frames), x[20000 + frames :]))
            found = breaks_of(with_lead(broken))
            self.assertEqual(len(found), 1, frames)
            self.assertEqual(found[0][3], frames)
            rounded = np.round(with_lead(broken) * 32767) / 32768  # as a 16-bit stream reaches the server
            self.assertEqual(breaks_of(rounded)[0][3], frames)

    def test_faults_closer_than_the_merge_distance_are_one_break(self):
        x = tone(2 * RATE)
        near = pause(pause(x, 30000, 480), 10000, 480)
        self.assertEqual(len(breaks_of(with_lead(near))), 2)
        close = pause(pause(x, 10000 + tone_breaks.MERGE // 2, 100), 10000, 100)
        found = breaks_of(with_lead(close))
        self.assertEqual(len(found), 1)
        self.assertLessEqual(abs(found[0][2] - 200), 2)

    def test_the_file_is_read_in_either_format_and_channel(self):
        left = with_lead(pause(pause(tone(RATE), 20000, 480), 9000, 960))
        right = with_lead(tone(RATE + 1440))
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "rec.raw")
            np.stack((left, right), axis=1).astype("<f4").tofile(path)
            summary = tone_breaks.summarize(tone_breaks.read_channel(path, "float32", 2, 0), RATE, FREQUENCY)
            self.assertEqual(summary["breaks"], 2)
            self.assertLessEqual(abs(summary["silent_frames"] - 1440), 2)
            self.assertEqual(
                tone_breaks.summarize(tone_breaks.read_channel(path, "float32", 2, 1), RATE, FREQUENCY)["breaks"], 0
            )
            np.round(np.stack((left, right), axis=1) * 32767).astype("<i2").tofile(path)
            summary = tone_breaks.summarize(tone_breaks.read_channel(path, "s16", 2, 0), RATE, FREQUENCY)
            self.assertEqual(summary["breaks"], 2)
            # Two breaks in 1.03 s of tone: the rates are per minute of tone.
            self.assertAlmostEqual(summary["breaks_per_minute"], 2 * 60 / summary["tone_seconds"], delta=0.01)

    def test_silence_alone_is_no_tone(self):
        summary = tone_breaks.summarize(np.zeros(RATE), RATE, FREQUENCY)
        self.assertEqual(summary["tone_seconds"], 0.0)
        self.assertEqual(summary["breaks"], 0)


if __name__ == "__main__":
    unittest.main()
