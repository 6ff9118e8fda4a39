"""A calibration sweep for velmora-sim (or an instrument that answers as it
does): each channel is fed a known reference (the simulator's level for
channel c is 1000 + 2000 x c counts), read SAMPLES times with Single, and
must come within TOLERANCE of it; then a straight line (gain and offset) is
fitted through all sixteen points, its gain must be within 0.5 % of 1 and
no point may be further than TOLERANCE from it, and the table of points and
the fit is written as CSV.

    velmora-sim --port 9 &
    python3 -m velmora.procedure examples/calibration_sweep.py --port 9 --json sweep.json

CALIBRATION_SAMPLES sets the readings a point (default 5), CALIBRATION_OUT
the CSV file.
"""

import csv
import os
import tempfile

from velmora.procedure import StepFailed, check, expect, measure

SAMPLES = int(os.environ.get("CALIBRATION_SAMPLES", "5"))
OUT = os.environ.get("CALIBRATION_OUT", os.path.join(tempfile.gettempdir(), "calibration_sweep.csv"))
TOLERANCE = 60  # counts: the simulator's drift bound and noise
CHANNELS = range(16)


def reference(channel):
    return 1000 + 2000 * channel


points = {}  # channel -> (mean, deviation), filled by the measure steps


def fit_and_write(instrument):
    xs = [reference(c) for c in CHANNELS]
    ys = [points[c][0] for c in CHANNELS]
    n = len(xs)
    mean_x, mean_y = sum(xs) / n, sum(ys) / n
    gain = sum((x - mean_x) * (y - mean_y) for x, y in zip(xs, ys)) / sum((x - mean_x) ** 2 for x in xs)
    offset = mean_y - gain * mean_x
    residuals = [y - (gain * x + offset) for x, y in zip(xs, ys)]
    with open(OUT, "w", newline="") as out:
        table = csv.writer(out)
        table.writerow(["channel", "reference", "mean", "deviation", "residual"])
        for channel, residual in zip(CHANNELS, residuals):
            mean, deviation = points[channel]
            table.writerow([channel, reference(channel), "%.2f" % mean, "%.2f" % deviation, "%.2f" % residual])
        table.writerow([])
        table.writerow(["gain", "%.6f" % gain, "offset", "%.2f" % offset])
    worst = max(CHANNELS, key=lambda c: abs(residuals[c]))
    found = "gain %.5f, offset %.1f, largest residual %.1f (channel %d); table in %s" % (
        gain, offset, residuals[worst], worst, OUT)
    if abs(gain - 1) > 0.005 or abs(residuals[worst]) > TOLERANCE:
        raise StepFailed(found)
    return found


STEPS = [
    expect("hello", kind="O"),
    expect("continuous", 0, kind="O"),
]
STEPS += [measure("single", c, SAMPLES, low=reference(c) - TOLERANCE, high=reference(c) + TOLERANCE, into=points)
          for c in CHANNELS]
STEPS += [check("fit a line through the points", fit_and_write)]
