#!/usr/bin/env python3
"""Writes the sound files the decoding tests read, made from a generated
signal with Debian's encoders (sox, flac, oggenc, opusenc, lame).

    make_decode_files.py OUTDIR [--seconds S]

The signal, at 48000 Hz, 16-bit values that are multiples of 256 (so 8-bit
PCM holds them exactly):
  - stereo.raw: silence until frame 4800, then a 10 ms burst of 1 kHz at
    0.75 on both sides (the click whose start a decoder must keep), then
    silence until frame 9600, then 440 Hz at 0.5 on the left and 660 Hz at
    0.25 on the right to the end;
  - mono.raw: the left side of stereo.raw;
  - six.raw: six channels in WAVE order (FL FR FC LFE BL BR), channel c
    holding a tone of 300 * (c + 1) Hz at 0.125.
Each is encoded into the files main() lists; with --seconds 0.05
they are small enough to seed the fuzzer.
"""
import math
import os
import struct
import subprocess
import sys

RATE = 48000
CLICK_FRAME = 4800
TONE_FRAME = 9600


def quantised(value):
    """A float in [-1, 1) as a 16-bit value that is a multiple of 256."""
    step = round(value * 128)
    return max(-128, min(127, step)) * 256


def stereo_frames(frames):
    for i in range(frames):
        if CLICK_FRAME <= i < CLICK_FRAME + 480:
            left = right = 0.75 * math.sin(2 * math.pi * 1000 * (i - CLICK_FRAME) / RATE)
        elif i >= TONE_FRAME:
            left = 0.5 * math.sin(2 * math.pi * 440 * (i - TONE_FRAME) / RATE)
            right = 0.25 * math.sin(2 * math.pi * 660 * (i - TONE_FRAME) / RATE)
        else:
            left = right = 0.0
        yield quantised(left), quantised(right)


def six_frames(frames):
    for i in range(frames):
        yield tuple(quantised(0.125 * math.sin(2 * math.pi * 300 * (c + 1) * i / RATE)) for c in range(6))


def write_raw(path, frames):
    with open(path, "wb") as out:
        for frame in frames:
            out.write(struct.pack("<%dh" % len(frame), *frame))


def run(*command):
    done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        sys.exit("%s failed:\n%s" % (" ".join(command), done.stderr))


def write_extensible_float(path, raw_path, channels):
    """32-bit float samples under WAVE_FORMAT_EXTENSIBLE, which sox writes
    only for integer samples; the header is written here by hand."""
    with open(raw_path, "rb") as raw:
        data = raw.read()
    values = struct.unpack("<%dh" % (len(data) // 2), data)
    samples = struct.pack("<%df" % len(values), *(v / 32768.0 for v in values))
    float_guid = bytes.fromhex("0300000000001000800000aa00389b71")  # KSDATAFORMAT_SUBTYPE_IEEE_FLOAT
    mask = {1: 0x4, 2: 0x3}[channels]
    fmt = struct.pack("<HHIIHHHHI", 0xFFFE, channels, RATE, RATE * 4 * channels, 4 * channels, 32, 22, 32, mask)
    fmt += float_guid
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(samples))
    with open(path, "wb") as out:
        out.write(b"RIFF" + struct.pack("<I", len(body) + len(samples)) + body + samples)


def raw_input(path, channels):
    return ["-t", "raw", "-r", str(RATE), "-e", "signed", "-b", "16", "-c", str(channels), path]


# name: (source, sox output options or an encoder). "-t wavpcm" keeps the
# plain format tags (1 PCM, 3 float); "-t wav" above 16 bits or 2 channels
# writes WAVE_FORMAT_EXTENSIBLE. -D: no dither, so values stay exact.
SOX = {
    "pcm8.wav": ("stereo", ["-t", "wavpcm", "-e", "unsigned", "-b", "8"]),
    "pcm16.wav": ("stereo", ["-t", "wavpcm", "-e", "signed", "-b", "16"]),
    "pcm24.wav": ("stereo", ["-t", "wavpcm", "-e", "signed", "-b", "24"]),
    "pcm32.wav": ("stereo", ["-t", "wavpcm", "-e", "signed", "-b", "32"]),
    "float32.wav": ("stereo", ["-t", "wavpcm", "-e", "floating-point", "-b", "32"]),
    "float64.wav": ("stereo", ["-t", "wavpcm", "-e", "floating-point", "-b", "64"]),
    "extensible24.wav": ("stereo", ["-t", "wav", "-e", "signed", "-b", "24"]),
    "mono16.wav": ("mono", ["-t", "wavpcm", "-e", "signed", "-b", "16"]),
    "six16.wav": ("six", ["-t", "wav", "-e", "signed", "-b", "16"]),
}


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 and sys.argv[2] == "--seconds" else 0.5
    frames = int(RATE * seconds)
    os.makedirs(out, exist_ok=True)
    raws = {"stereo": 2, "mono": 1, "six": 6}
    write_raw(os.path.join(out, "stereo.raw"), stereo_frames(frames))
    write_raw(os.path.join(out, "mono.raw"), ((left,) for left, _ in stereo_frames(frames)))
    write_raw(os.path.join(out, "six.raw"), six_frames(frames))
    for name, (source, options) in SOX.items():
        run("sox", "-D", *raw_input(os.path.join(out, source + ".raw"), raws[source]), *options,
            os.path.join(out, name))
    write_extensible_float(os.path.join(out, "extensible_float32.wav"), os.path.join(out, "stereo.raw"), 2)
    wav = os.path.join(out, "pcm16.wav")
    run("flac", "--silent", "--force", "-o", os.path.join(out, "stereo.flac"), wav)
    run("flac", "--silent", "--force", "-o", os.path.join(out, "six.flac"), os.path.join(out, "six16.wav"))
    run("oggenc", "--quiet", "-q", "6", "--serial", "1", "-o", os.path.join(out, "stereo.ogg"), wav)
    run("oggenc", "--quiet", "-q", "6", "--serial", "2", "-o", os.path.join(out, "six.ogg"),
        os.path.join(out, "six16.wav"))
    run("opusenc", "--quiet", "--bitrate", "160", "--serial", "3", wav, os.path.join(out, "stereo.opus"))
    run("opusenc", "--quiet", "--bitrate", "256", "--serial", "4", os.path.join(out, "six16.wav"),
        os.path.join(out, "six.opus"))
    run("lame", "--quiet", "-b", "192", wav, os.path.join(out, "stereo.mp3"))
    run("lame", "--quiet", "-b", "96", "-m", "m", os.path.join(out, "mono16.wav"), os.path.join(out, "mono.mp3"))


if __name__ == "__main__":
    main()
