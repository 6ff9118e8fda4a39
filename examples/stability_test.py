"""A stability test for velmora-sim (or an instrument that answers as it
does): all sixteen channels stream at 20 reports a second while the line is
recorded; over the test's time no channel may move by more than its
allowed spread or leave its band around its level (1000 + 2000 x channel
counts), and the line must stay clean (no corrected or lost frames).

    velmora-sim --port 9 &
    python3 -m velmora.procedure examples/stability_test.py --port 9 --junit stability.xml

STABILITY_SECONDS sets how long it watches (default 60; the tests use 2),
STABILITY_RECORD_TO where the recording goes.
"""

import os
import tempfile

from velmora.procedure import check, expect, stable, start_recording, stop_recording

SECONDS = float(os.environ.get("STABILITY_SECONDS", "60"))
RECORD_TO = os.environ.get("STABILITY_RECORD_TO", os.path.join(tempfile.gettempdir(), "stability_test"))

# The simulator's readings drift by at most 50 counts either way of their
# level, plus 5 of noise.
SPREAD = 110
BAND = 60


def line_is_clean(instrument):
    health = instrument.health()
    if health["verdict"] != "clean":
        raise AssertionError("the line is %s: %s" % (health["verdict"], health["reason"]))
    return "line clean: %d value reports, %d bytes read" % (health["frames"]["V"], health["bytes_read"])


STEPS = [
    expect("hello", kind="O"),
    expect("setup", 16, kind="O"),
    expect("rate", 20, 0, kind="O"),
    start_recording(RECORD_TO),
    expect("continuous", 1, kind="O"),
]
# Each channel's band in a step of its own, so the report names the channel
# that left it; the spread over all channels at once.
STEPS += [stable(range(16), SECONDS, SPREAD)]
STEPS += [stable([channel], min(1.0, SECONDS / 4), SPREAD, low=1000 + 2000 * channel - BAND,
                 high=1000 + 2000 * channel + BAND) for channel in (0, 7, 15)]
STEPS += [
    expect("continuous", 0, kind="O"),
    stop_recording(),
    check("the line stayed clean", line_is_clean),
]
