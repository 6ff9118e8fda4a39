"""A procedure for velmora-sim (or an instrument that answers as it does):
the instrument says who it is, streams four channels, channel 0 settles
near its level, channel 3 is polled into its band, two seconds are
recorded, and the stream stops.

    velmora-sim --port 9 &
    python3 -m velmora.procedure examples/procedure_check.py --port 9 --junit report.xml
"""

import os
import tempfile

from velmora.procedure import expect, poll, record, send, wait_channel

RECORD_TO = os.environ.get("PROCEDURE_RECORD_TO", os.path.join(tempfile.gettempdir(), "procedure_check"))

STEPS = [
    expect("hello", kind="O", data=b"VelmoraSim 1.0"),
    expect("setup", 4, kind="O"),
    expect("setup", 17, kind="E"),
    send("continuous", 1),
    wait_channel(0, low=900, high=1100, hold=0.5, timeout=5),
    poll("get_reading", 3, low=6900, high=7100, every=0.2, timeout=3),
    record(RECORD_TO, seconds=1),
    expect("continuous", 0, kind="O"),
]
