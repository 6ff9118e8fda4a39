"""The Velmora console's core for Python scripts.

decode(data, chunk=8)          the objects velmora-cli decode --json prints
read_capture(path)             a capture's value reports as a numpy table
read_recording(folder)         a recording's value reports, all its pieces
Instrument(port)               the instrument on COM<port>, as the console
                               connects to it

See docs/python.md.
"""

import json
import os
from collections import namedtuple

import numpy as np

from . import _velmora
from ._velmora import LineError, PortError

__all__ = [
    "decode", "read_capture", "read_recording", "ReportTable", "Instrument",
    "Response", "ValueReport", "ValuesStream", "Wait", "LineError", "PortError",
    "CHANNELS",
]

CHANNELS = 16

_Command = _velmora.Command


def decode(data, chunk=8, health=False):
    """The console's receive path over captured bytes.

    Returns the objects `velmora-cli decode --json --chunk N` prints for the
    same bytes, in the same order: {"pane": ..., "text": ...} for every text
    the console posted, then {"read": [...], "stdev": [...]}; with health,
    also {"health": {...}} as --health adds it.
    """
    if isinstance(data, (bytearray, memoryview)):
        data = bytes(data)
    if not isinstance(data, bytes):
        raise TypeError("decode takes bytes, not %s" % type(data).__name__)
    objects, closing = _velmora.decode_objects(data, chunk, health)
    objects.extend(json.loads(line) for line in closing)
    return objects


class ReportTable(np.ndarray):
    """Value reports as a numpy structured array, one row a report.

    Fields: time (POSIX seconds, UTC, of the read that completed the
    report; NaN without read times), seq, values (16 floats, NaN for a
    channel the report does not carry), aux (16 bytes, 0 where absent).
    `warnings` lists what was wrong on the way (read times that end early).
    """

    warnings = ()

    def __array_finalize__(self, obj):
        if obj is not None:
            self.warnings = getattr(obj, "warnings", ())

    def to_pandas(self):
        """A pandas DataFrame: time (UTC), seq, ch0..ch15, aux0..aux15."""
        import pandas as pd
        base = np.asarray(self)
        columns = {
            "time": pd.to_datetime(base["time"], unit="s", utc=True),
            "seq": base["seq"],
        }
        for channel in range(CHANNELS):
            columns["ch%d" % channel] = base["values"][:, channel]
        for channel in range(CHANNELS):
            columns["aux%d" % channel] = base["aux"][:, channel]
        return pd.DataFrame(columns)


def _table(array, warnings):
    table = array.view(ReportTable)
    table.warnings = tuple(warnings)
    return table


def read_capture(path, chunk=None):
    """The value reports of a raw capture (x.bin).

    The capture is read as it was received, with its read times (x.times
    beside it) when they are there; chunk=N reads it N bytes at a time
    instead, without times, as `velmora-cli decode --chunk N` does.
    """
    use_times = chunk is None
    array, warnings = _velmora.read_captures([os.fspath(path)], use_times, chunk or 8)
    return _table(array, warnings)


def read_recording(folder, port=0):
    """The value reports of a recording folder: every piece's capture, in
    time order. port= picks one port in a folder that holds several."""
    pieces = _velmora.recording_pieces(os.fspath(folder), port)
    array, warnings = _velmora.read_captures(pieces, True, 8)
    return _table(array, warnings)


class Response(namedtuple("Response", "kind data text report")):
    """The first answer to a command: kind "O" (success) or "E" (error),
    data (the bytes after the type letter), text (the line the console
    posted for it). GetRdg and Single are answered by a value report of the
    channel asked for: kind "V", and report is its ValueReport."""

    __slots__ = ()

    @property
    def ok(self):
        return self.kind == "O"


class ValueReport(namedtuple("ValueReport", "seq time values aux")):
    """One value report: seq, time (POSIX seconds, UTC), values (numpy
    array of 16 floats, NaN for a channel the report does not carry), aux
    (16 aux bytes, 0 where absent)."""

    __slots__ = ()


class Wait(namedtuple("Wait", "lost returned")):
    """A wait of the reconnect for a lost line: lost, when the console
    began to wait for the port to return, and returned, when it opened it
    again (POSIX seconds, UTC); returned is None while it waits, and for a
    wait that the instrument's close ended."""

    __slots__ = ()

    @property
    def seconds(self):
        """How long it waited (so far)."""
        import time
        return (time.time() if self.returned is None else self.returned) - self.lost

    def __str__(self):
        if self.returned is None:
            return "waiting %.1f s so far for the line to return" % self.seconds
        return "waited %.1f s for the line to return" % self.seconds


def _reports(rows):
    return [ValueReport(int(row["seq"]), float(row["time"]), row["values"].copy(), row["aux"].copy())
            for row in rows]


class ValuesStream:
    """An iterator of the value reports that arrive from its opening on.

    Reports wait in a bounded queue (capacity); what does not fit while the
    script is slow is dropped, and `dropped` counts it. Iteration ends
    after count reports, or when none came for timeout seconds, or when the
    instrument closes."""

    def __init__(self, instrument, count=None, timeout=None, capacity=100000):
        self._instrument = instrument
        self._core = instrument._core
        self._stream = self._core.open_stream(capacity)
        self._count = count
        self._timeout = timeout
        self._waiting = []
        self._given = 0
        self.dropped = 0

    def __iter__(self):
        return self

    def __next__(self):
        if self._count is not None and self._given >= self._count:
            self.close()
            raise StopIteration
        if not self._waiting:
            if self._stream is None:
                raise StopIteration
            rows, self.dropped = self._core.take_values(self._stream, 4096, self._timeout)
            self._waiting = _reports(rows)
            self._waiting.reverse()
            if not self._waiting:
                self.close()
                raise StopIteration
        self._given += 1
        return self._waiting.pop()

    def close(self):
        if self._stream is not None and not self._core.closed:
            self._core.close_stream(self._stream)
        self._stream = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def __del__(self):
        try:
            self.close()
        except Exception:
            pass


class _Recording:
    def __init__(self, instrument, folder, rotate):
        self._instrument = instrument
        self.status = instrument._core.start_recording(os.fspath(folder), rotate or "")
        self.folder = self.status["folder"]

    def stop(self):
        if self.status.get("recording"):
            self.status = self._instrument._core.stop_recording()
            if self.status["failure"]:
                raise LineError("the recording in %s failed: %s" % (self.folder, self.status["failure"]))
        return self.status

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        return False


class Instrument:
    """The instrument on COM<port>, opened as the console's Connect opens it
    (the port directory, VELMORA_PORTS, as everywhere) and closed as
    Disconnect closes it. A context manager.

    Each command sends the frame its button sends and returns the first
    answer that came after it as a Response, or raises TimeoutError after
    timeout seconds saying what arrived instead. A port that does not open
    raises PortError with the console's text and the doctor's findings; a
    command that could not be written raises LineError with the console's
    text."""

    def __init__(self, port, reconnect=False, timeout=1.0):
        self.timeout = timeout
        self._core = _velmora.Instrument(int(port), bool(reconnect))

    @property
    def port(self):
        return self._core.port

    def close(self):
        self._core.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def __repr__(self):
        return "<velmora.Instrument %s>" % self._core.connection()

    # --- commands ---
    def _answer(self, pending, timeout):
        wait = self.timeout if timeout is None else timeout
        answer = self._core.await_answer(pending, wait)
        if answer is None:
            raise TimeoutError(self._core.timeout_text(pending, wait))
        kind, data, text, report = answer
        return Response(kind, data, text, _reports(report)[0] if report is not None else None)

    def _command(self, command, first="", second="", timeout=None):
        return self._answer(self._core.send(command, str(first), str(second)), timeout)

    def hello(self, timeout=None):
        return self._command(_Command.Hello, timeout=timeout)

    def trigger(self, timeout=None):
        return self._command(_Command.Trigger, timeout=timeout)

    def setup(self, p, timeout=None):
        return self._command(_Command.Setup, p, timeout=timeout)

    def get_reading(self, p, timeout=None):
        return self._command(_Command.GetRdg, p, timeout=timeout)

    def single(self, p, timeout=None):
        return self._command(_Command.Single, p, timeout=timeout)

    def continuous(self, p, timeout=None):
        return self._command(_Command.Cntns, p, timeout=timeout)

    def conversions(self, p1, p2, timeout=None):
        return self._command(_Command.Conv, p1, p2, timeout=timeout)

    def rate(self, p1, p2, timeout=None):
        return self._command(_Command.Rate, p1, p2, timeout=timeout)

    def period(self, p1, p2, timeout=None):
        return self._command(_Command.Perid, p1, p2, timeout=timeout)

    def send(self, cmd, *params, timeout=None):
        """The general command: its letter and up to three parameters, each
        as its box would hold it (a number, or a character)."""
        if len(params) > 3:
            raise ValueError("the general command takes at most three parameters, not %d" % len(params))
        return self._answer(self._core.send_general(str(cmd), [str(p) for p in params]), timeout)

    # --- what comes ---
    def values(self, count=None, timeout=None, capacity=100000):
        """An iterator of the value reports from now on (ValuesStream)."""
        return ValuesStream(self, count, timeout, capacity)

    def waits(self):
        """The reconnect's waits for a lost line since the instrument opened
        (reconnect=True), oldest first: a list of Wait(lost, returned).
        The stream of values() goes on after a return; a command sent while
        it waits raises LineError."""
        return [Wait(lost, None if returned != returned else returned) for lost, returned in self._core.waits()]

    def readings(self):
        """The sixteen readings and deviations as the console's boxes show
        them: {"read": [16 texts], "stdev": [16 texts]}."""
        read, stdev = self._core.readings()
        return {"read": read, "stdev": stdev}

    def health(self):
        """The line-health counters since Connect, named as
        `velmora-cli decode --health --json` names them, with the verdict
        and its reason."""
        return json.loads(self._core.health_json())

    def status(self):
        """The status line's parts: connection, recording, line."""
        return self._core.status_parts()

    def record(self, folder, rotate=None):
        """Records the line into folder as `velmora-cli record` does, until
        the with block ends (or stop()). rotate: "hour", "day" or a size
        ("100M")."""
        return _Recording(self, folder, rotate)
