#!/usr/bin/python3
"""Records the clocked rig's monitor, noting when each piece arrived.

    stamped_record.py FILE

Writes what scripts/record-sink.sh records from the rig's sink (float32
stereo at 48000 Hz) to FILE and, for each piece as it arrives, "SECONDS
FRAMES" to FILE.stamps: CLOCK_MONOTONIC_RAW and the frames recorded so far. A sink
that plays on time delivers frames at 48000 a second give or take the
recording's latency; one that stalls shows as a stretch where the stamps run
ahead of the frames. Stops on SIGTERM or SIGINT.
"""

import os
import signal
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def main():
    path = sys.argv[1]
    recorder = subprocess.Popen([os.path.join(ROOT, "scripts", "record-sink.sh"), "--latency-ms", "20"],
                                stdout=subprocess.PIPE)

    def stop(*_):
        raise KeyboardInterrupt  # out of a blocked read too: the sink may have gone quiet

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    received = 0  # bytes: a piece need not end on a frame
    with open(path, "wb") as out, open(path + ".stamps", "w") as stamps:
        try:
            while piece := recorder.stdout.read1(65536):
                received += len(piece)
                out.write(piece)
                stamps.write(f"{time.clock_gettime(time.CLOCK_MONOTONIC_RAW):.6f} {received // 8}\n")
        except KeyboardInterrupt:
            pass
    recorder.terminate()
    recorder.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
