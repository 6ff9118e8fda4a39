#!/usr/bin/env python3
"""What reading a long capture costs from Python: velmora.read_capture on a
capture of value reports of 16 channels (as the line at its full rate
brings them), against the same capture's table made by velmora-cli decode
--csv, and against velmora.decode (every text the console posts) on a
tenth of it, all in this run. Prints ratios with their goals; times are
CPU seconds (the wall clock of a shared machine is printed beside them).

    PYTHONPATH=build/python python3 bench/python_read_bench.py [--reports N] [--cli PATH]

N is the larger capture's reports (default 500000, 67 MB); a day at the
line's full rate is about 3.7 million.
"""

import argparse
import os
import resource
import subprocess
import sys
import tempfile
import time

import velmora

LINE_REPORTS_PER_SECOND = 43  # 57600 baud: 5,760 bytes/s, 134 bytes a report
DAY_REPORTS = 3_700_000


def codeword(nibble):
    d0, d1, d2, d3 = [(nibble >> i) & 1 for i in range(4)]
    return (nibble << 3) | ((d0 ^ d2 ^ d3) << 2) | ((d0 ^ d1 ^ d3) << 1) | (d0 ^ d1 ^ d2)


def frame(message):
    words = []
    for byte in message:
        words += [codeword(byte & 0x0F), codeword(byte >> 4)]
    return bytes([0x81] + words + [0xF1])


def write_capture(path, reports):
    """Reports of 16 channels, sequence numbers wrapping, readings that move."""
    block = []
    for seq in range(256):
        message = bytes([ord("V"), seq])
        for channel in range(16):
            value = 1000 + 2000 * channel + (seq * 7 + channel) % 50
            message += bytes([channel, value & 0xFF, value >> 8, 1 + channel % 4])
        block.append(frame(message))
    whole = b"".join(block)
    with open(path, "wb") as out:
        for _ in range(reports // 256):
            out.write(whole)
        out.write(b"".join(block[: reports % 256]))


def timed(action):
    """CPU seconds (this process and its children: on a shared machine the
    wall clock says more about the other load than about the work), the
    result, and the wall seconds."""
    def cpu():
        own = resource.getrusage(resource.RUSAGE_SELF)
        children = resource.getrusage(resource.RUSAGE_CHILDREN)
        return own.ru_utime + own.ru_stime + children.ru_utime + children.ru_stime

    start, wall = cpu(), time.perf_counter()
    result = action()
    timed.wall = time.perf_counter() - wall
    return cpu() - start, result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--reports", type=int, default=500_000)
    parser.add_argument("--cli", default=os.path.join(os.path.dirname(__file__), "../build/tools/velmora-cli"))
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as folder:
        large = os.path.join(folder, "large.bin")
        small = os.path.join(folder, "small.bin")
        write_capture(large, args.reports)
        write_capture(small, args.reports // 10)
        size = os.path.getsize(large)
        print("capture: %d reports, %.1f MB" % (args.reports, size / 1e6))

        seconds, table = timed(lambda: velmora.read_capture(large))
        assert len(table) == args.reports, len(table)
        rate = args.reports / seconds
        print("read_capture: %.2f s CPU (%.2f s wall), %.0f reports/s, %.0f MB/s"
              % (seconds, timed.wall, rate, size / 1e6 / seconds))
        peak_mb = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
        del table

        with open(os.devnull, "wb") as sink:
            cli_seconds, _ = timed(lambda: subprocess.run([args.cli, "decode", large, "--csv", "--chunk", "8"],
                                                          stdout=sink, check=True))
        print("velmora-cli decode --csv on the same capture: %.2f s CPU (%.2f s wall)" % (cli_seconds, timed.wall))

        small_seconds, _ = timed(lambda: velmora.read_capture(small))
        with open(small, "rb") as source:
            data = source.read()
        decode_seconds, objects = timed(lambda: velmora.decode(data))
        print("decode (every posted text) on %d reports: %.2f s CPU, %d objects; read_capture: %.3f s CPU"
              % (args.reports // 10, decode_seconds, len(objects), small_seconds))

    print()
    print("read_capture throughput / line rate: %.0fx (goal >= 10000x)" % (rate / LINE_REPORTS_PER_SECOND))
    print("read_capture, a day of %d reports at this rate: %.1f s (goal <= 30 s)" % (DAY_REPORTS, DAY_REPORTS / rate))
    print("velmora-cli decode --csv / read_capture, same capture: %.1fx (goal >= 1x)" % (cli_seconds / seconds))
    print("decode / read_capture, same capture: %.1fx (figure)" % (decode_seconds / small_seconds))
    print("peak resident memory after read_capture / its table: %.2f (%.0f MB for %.0f MB of table; figure)"
          % (peak_mb * 1e6 / (args.reports * 160), peak_mb, args.reports * 160 / 1e6))
    return 0


if __name__ == "__main__":
    sys.exit(main())
