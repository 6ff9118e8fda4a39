#!/usr/bin/env python3
"""What reading a long capture costs from Python, all in this run:

- velmora.read_capture on a capture of value reports of 16 channels (as the
  line at its full rate brings them), against the same capture's table made
  by velmora-cli decode --csv, and against velmora.decode on a tenth of it;
- velmora.decode (every text the console posts, as objects) against
  velmora-cli decode --json on the same capture of --decode-mb megabytes;
- velmora.read_recording of a recording velmora-cli record made of
  velmora-sim's unpaced stream, against pandas reading that recording's
  value table (its .csv) with read_csv; scaled to a day of 3.7 million
  reports by the reports a second each reached.

Prints ratios with their goals; times are CPU seconds (the wall clock of a
shared machine is printed beside them).

    PYTHONPATH=build/python python3 bench/python_read_bench.py [--reports N] [--decode-mb M]
        [--recording-reports R] [--cli PATH] [--sim PATH]

N is the larger capture's reports (default 500000, 67 MB); a day at the
line's full rate is about 3.7 million. M defaults to 100, R to 200000 (0
leaves that part out).
"""

import argparse
import glob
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


def decode_against_cli(cli, folder, megabytes):
    """CPU seconds of velmora.decode and of velmora-cli decode --json (to
    /dev/null) on the same capture, and the objects' count."""
    path = os.path.join(folder, "decode.bin")
    write_capture(path, int(megabytes * 1e6 / 134))
    with open(path, "rb") as source:
        data = source.read()
    with open(os.devnull, "wb") as sink:
        cli_seconds, _ = timed(lambda: subprocess.run([cli, "decode", path, "--json"], stdout=sink, check=True))
    cli_wall = timed.wall
    seconds, objects = timed(lambda: velmora.decode(data))
    count = len(objects)
    del objects
    print("decode on %.0f MB: %.2f s CPU (%.2f s wall), %d objects; velmora-cli decode --json: %.2f s CPU "
          "(%.2f s wall)" % (len(data) / 1e6, seconds, timed.wall, count, cli_seconds, cli_wall))
    os.unlink(path)
    return seconds, cli_seconds


def record_from_sim(cli, sim, folder, reports):
    """A recording by velmora-cli record of velmora-sim's unpaced stream of
    `reports` reports of 16 channels; its folder."""
    ports = os.path.join(folder, "ports")
    os.makedirs(ports, exist_ok=True)
    env = dict(os.environ, VELMORA_PORTS=ports)
    process = subprocess.Popen([sim, "--port", "43", "--rate", "0", "--stream-at-start", "--count", str(reports)],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env)
    line = process.stdout.readline()
    if "COM43 ->" not in line:
        process.kill()
        raise SystemExit("velmora-sim did not start: %r" % line)
    directory = os.path.join(folder, "recording")
    recorder = subprocess.Popen([cli, "record", "--port", "43", "--dir", directory], env=env,
                                stderr=subprocess.DEVNULL)
    # Until the table stops growing (the stream is over), then a clean end.
    last, still = -1, 0
    while still < 10:
        time.sleep(0.3)
        size = sum(os.path.getsize(p) for p in glob.glob(os.path.join(directory, "*.csv")))
        still = still + 1 if size == last and size > 0 else 0
        last = size
    recorder.terminate()
    recorder.wait(30)
    process.terminate()
    process.wait(10)
    process.stdout.close()
    return directory


def recording_against_pandas(cli, sim, folder, reports):
    """CPU seconds of read_recording and of pandas.read_csv of the same
    recording's value table, and the reports read."""
    import pandas as pd

    directory = record_from_sim(cli, sim, folder, reports)
    (table_path,) = glob.glob(os.path.join(directory, "*.csv"))
    size = sum(os.path.getsize(p) for p in glob.glob(os.path.join(directory, "*")))
    seconds, table = timed(lambda: velmora.read_recording(directory))
    wall = timed.wall
    got = len(table)
    assert table.warnings == (), table.warnings
    del table
    pandas_seconds, frame = timed(lambda: pd.read_csv(table_path))
    rows = len(frame)
    del frame
    print("recording of %d reports (%.0f MB in its files): read_recording %.2f s CPU (%.2f s wall), %d reports; "
          "pandas.read_csv of its table: %.2f s CPU (%.2f s wall), %d rows"
          % (reports, size / 1e6, seconds, wall, got, pandas_seconds, timed.wall, rows))
    return seconds, pandas_seconds, got


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--reports", type=int, default=500_000)
    parser.add_argument("--decode-mb", type=float, default=100)
    parser.add_argument("--recording-reports", type=int, default=200_000)
    parser.add_argument("--cli", default=os.path.join(here, "../build/tools/velmora-cli"))
    parser.add_argument("--sim", default=os.path.join(here, "../build/tools/velmora-sim"))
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
        del objects, data

        python_decode, cli_decode = decode_against_cli(args.cli, folder, args.decode_mb)
        if args.recording_reports:
            recording_seconds, pandas_seconds, recorded = recording_against_pandas(args.cli, args.sim, folder,
                                                                                   args.recording_reports)

    print()
    print("read_capture throughput / line rate: %.0fx (goal >= 10000x)" % (rate / LINE_REPORTS_PER_SECOND))
    print("read_capture, a day of %d reports at this rate: %.1f s (goal <= 30 s)" % (DAY_REPORTS, DAY_REPORTS / rate))
    print("velmora-cli decode --csv / read_capture, same capture: %.1fx (goal >= 1x)" % (cli_seconds / seconds))
    print("decode / read_capture, same capture: %.1fx (figure)" % (decode_seconds / small_seconds))
    print("decode throughput / velmora-cli decode --json's, %.0f MB: %.2f (goal >= 0.8)"
          % (args.decode_mb, cli_decode / python_decode))
    if args.recording_reports:
        print("pandas.read_csv of a recording's table / read_recording of it, %d reports: %.1fx (goal >= 10x)"
              % (recorded, pandas_seconds / recording_seconds))
        print("a day of %d reports at these rates: read_recording %.1f s, pandas.read_csv %.0f s (scaled from %d)"
              % (DAY_REPORTS, recording_seconds * DAY_REPORTS / recorded, pandas_seconds * DAY_REPORTS / recorded,
                 recorded))
    print("peak resident memory after read_capture / its table: %.2f (%.0f MB for %.0f MB of table; figure)"
          % (peak_mb * 1e6 / (args.reports * 160), peak_mb, args.reports * 160 / 1e6))
    return 0


if __name__ == "__main__":
    sys.exit(main())
