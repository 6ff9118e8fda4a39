#!/usr/bin/env python3
"""What a script's values() takes from the line at full speed: velmora-sim
unpaced (--rate 0, no --baud: as fast as the pseudo-terminal takes the
bytes) streams N reports of 16 channels; velmora.Instrument.values() takes
them all, and velmora-cli monitor --csv takes the same stream, both in this
run. Prints the rates, that none was lost, and the ratios with their goals.

    PYTHONPATH=build/python python3 bench/python_values_bench.py [--reports N] [--sim PATH] [--cli PATH]
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

import velmora

LINE_REPORTS_PER_SECOND = 43  # 57600 baud: 5,760 bytes/s, 134 bytes a report


def start_sim(sim, ports, port, *args):
    process = subprocess.Popen([sim, "--port", str(port), "--rate", "0", *args], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True, env=dict(os.environ, VELMORA_PORTS=ports))
    line = process.stdout.readline()
    if "COM%d ->" % port not in line:
        process.kill()
        raise SystemExit("velmora-sim did not start: %r" % line)
    return process


def stop(process):
    if process.poll() is None:
        process.terminate()
        process.wait(10)
    process.stdout.close()


def python_values(sim, ports, port, reports):
    """Reports a second values() gave the script, from Cntns to the last
    report taken; reports a second by their read times; and what was lost."""
    os.environ["VELMORA_PORTS"] = ports
    process = start_sim(sim, ports, port, "--count", str(reports))
    try:
        with velmora.Instrument(port) as instrument:
            stream = instrument.values(timeout=5, capacity=reports + 1000)
            start = time.perf_counter()
            instrument.continuous(1)
            seqs = np.empty(reports, dtype=np.int64)
            times = np.empty(reports)
            taken = 0
            for report in stream:
                seqs[taken] = report.seq
                times[taken] = report.time
                taken += 1
                if taken == reports:
                    break
            elapsed = time.perf_counter() - start
            stream.close()
            health = instrument.health()
    finally:
        stop(process)
    lost = reports - taken + stream.dropped
    gaps = int(np.count_nonzero(np.diff(seqs[:taken]) % 256 != 1))
    return taken / elapsed, (taken - 1) / (times[taken - 1] - times[0]), lost, gaps, health


def cli_monitor(cli, sim, ports, port, reports, folder):
    """Reports a second velmora-cli monitor --csv printed, by its rows'
    seconds, and how many distinct reports came."""
    process = start_sim(sim, ports, port, "--count", str(reports), "--stream-at-start")
    out = os.path.join(folder, "monitor.csv")
    try:
        with open(out, "w") as sink:
            monitor = subprocess.Popen([cli, "monitor", "--port", str(port), "--csv"], stdout=sink,
                                       env=dict(os.environ, VELMORA_PORTS=ports))
            # Until the last report's rows are out (the file stops growing
            # once the stream is over), then a clean end.
            last, still = -1, 0
            while still < 10:
                time.sleep(0.2)
                size = os.path.getsize(out)
                still = still + 1 if size == last else 0
                last = size
            monitor.terminate()
            monitor.wait(10)
    finally:
        stop(process)
    seconds, seqs = [], []
    with open(out) as table:
        next(table)
        previous = None
        for line in table:
            fields = line.split(",", 4)
            key = (fields[1], fields[2])
            if key != previous:  # a report's rows share its times and seq
                seconds.append(float(fields[1]))
                seqs.append(int(fields[2]))
                previous = key
    gaps = int(np.count_nonzero(np.diff(np.array(seqs)) % 256 != 1))
    return (len(seconds) - 1) / (seconds[-1] - seconds[0]), len(seconds), gaps


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--reports", type=int, default=100_000)
    parser.add_argument("--sim", default=os.path.join(here, "../build/tools/velmora-sim"))
    parser.add_argument("--cli", default=os.path.join(here, "../build/tools/velmora-cli"))
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as folder:
        ports = os.path.join(folder, "ports")
        os.mkdir(ports)
        taken_rate, line_rate, lost, gaps, health = python_values(args.sim, ports, 41, args.reports)
        print("values(): %d reports of 16 channels, %.0f reports/s taken by the script (%.0f/s by their read "
              "times), %d lost, %d gaps in seq, console: %d value reports, verdict %s"
              % (args.reports, taken_rate, line_rate, lost, gaps, health["frames"]["V"], health["verdict"]))
        cli_rate, cli_reports, cli_gaps = cli_monitor(args.cli, args.sim, ports, 42, args.reports, folder)
        print("velmora-cli monitor --csv: %d reports, %.0f reports/s by their rows' seconds, %d gaps in seq"
              % (cli_reports, cli_rate, cli_gaps))

    print()
    print("values() at the unpaced line, none lost: %s (%d lost, %d gaps; goal: none lost)"
          % ("yes" if lost == 0 and gaps == 0 else "NO", lost, gaps))
    print("values() reports/s / line rate (43 reports/s): %.0fx (goal >= 100x)"
          % (taken_rate / LINE_REPORTS_PER_SECOND))
    print("values() / velmora-cli monitor --csv, reports/s on the same stream: %.2f (figure)" % (taken_rate / cli_rate))
    return 0 if lost == 0 and gaps == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
