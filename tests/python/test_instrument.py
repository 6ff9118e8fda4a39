"""velmora.Instrument against velmora-sim: the answers, the values in order
against the simulator's record, two instruments at once, timeouts, errors
and a recording read back."""

import math
import signal
import threading
import time

import numpy as np
import pytest

import velmora
from conftest import wait_for


def report_of(frame):
    """(seq, {channel: (value, aux)}) of a value report in the simulator's record."""
    msg = bytes.fromhex(frame["msg"])
    groups = {}
    for at in range(2, len(msg) - 3, 4):
        groups[msg[at]] = (msg[at + 1] | msg[at + 2] << 8, msg[at + 3])
    return msg[1], groups


def same_report(report, frame):
    seq, groups = report_of(frame)
    if report.seq != seq:
        return False
    for channel in range(16):
        if channel in groups:
            if report.values[channel] != groups[channel][0] or report.aux[channel] != groups[channel][1]:
                return False
        elif not math.isnan(report.values[channel]):
            return False
    return True


# Each command with its parameters, and the answer the simulator gives.
ANSWERS = [
    ("hello", (), "O", b"VelmoraSim 1.0"),
    ("trigger", (), "O", b"T"),
    ("setup", (4,), "O", b"S"),
    ("setup", (17,), "E", b"channel count 17 not in 1..16"),
    ("continuous", (0,), "O", b"9"),
    ("conversions", (10, 0), "O", b"N"),
    ("rate", (20, 0), "O", b"R"),
    ("period", (100, 0), "O", b"P"),
    ("get_reading", (16,), "E", b"no channel 16"),
    ("send", ("H",), "O", b"VelmoraSim 1.0"),
    ("send", ("X", 1, 2), "E", b"unknown command X"),
    ("send", ("S",), "E", b"missing parameter for S"),
]


def test_every_command_gets_its_answer(sim):
    with velmora.Instrument(9) as instrument:
        for method, params, kind, data in ANSWERS:
            answer = getattr(instrument, method)(*params)
            assert (answer.kind, answer.data) == (kind, data), (method, params, answer)
            heading = "Response Success:" if kind == "O" else "Response Error:"
            assert answer.text.startswith(heading) and answer.text.endswith("(%s)" % data.decode()), answer.text
            assert answer.ok == (kind == "O")


@pytest.mark.parametrize("method", ["get_reading", "single"])
def test_a_reading_is_answered_by_a_report_of_its_channel(sim, method):
    with velmora.Instrument(9) as instrument:
        answer = getattr(instrument, method)(5)
        assert answer.kind == "V"
        report = answer.report
        assert not math.isnan(report.values[5])
        assert np.isnan(np.delete(report.values, 5)).all()
        assert any(same_report(report, frame) for frame in sim.frames("V"))
        assert abs(report.time - time.time()) < 5


def test_values_come_in_order_as_the_simulator_wrote_them(sim):
    with velmora.Instrument(9) as instrument:
        stream = instrument.values(timeout=5)
        assert instrument.continuous(1).kind == "O"
        reports = [next(stream) for _ in range(25)]
        instrument.continuous(0)
        stream.close()
        assert stream.dropped == 0
    written = sim.frames("V")
    first = next(i for i, frame in enumerate(written) if same_report(reports[0], frame))
    for report, frame in zip(reports, written[first:]):
        assert same_report(report, frame)
    assert [r.seq for r in reports] == [(reports[0].seq + i) % 256 for i in range(25)]
    times = [r.time for r in reports]
    assert times == sorted(times)


def test_values_count_and_a_bounded_queue_that_counts_what_it_drops(start_sim):
    start_sim(9, "--stream-at-start", "--rate", "200")
    with velmora.Instrument(9) as instrument:
        assert len(list(instrument.values(count=5, timeout=5))) == 5
        slow = instrument.values(timeout=5, capacity=3)
        wait_for(lambda: instrument.health()["frames"]["V"] > 40)
        taken = list(r for _, r in zip(range(3), slow))
        assert len(taken) == 3
        assert slow.dropped > 0
        slow.close()
        # A stream that nothing feeds ends after its timeout.
        instrument.continuous(0)
        time.sleep(0.3)
        assert list(instrument.values(timeout=0.3)) == []


def test_readings_and_health_as_the_console_has_them(sim):
    with velmora.Instrument(9) as instrument:
        # Before any report, the boxes show what the console starts with.
        assert instrument.readings() == {"read": ["32768"] * 16, "stdev": ["0"] * 16}
        instrument.trigger()
        assert wait_for(lambda: instrument.health()["frames"]["V"] == 1)
        readings = instrument.readings()
        assert len(readings["read"]) == len(readings["stdev"]) == 16
        # The simulator's levels: 1000 + 2000 x channel, within its drift.
        for channel, text in enumerate(readings["read"]):
            assert abs(int(text) - (1000 + 2000 * channel)) <= 60, (channel, text)
        health = instrument.health()
        assert health["frames"]["V"] >= 1 and health["frames"]["O"] >= 1
        assert health["verdict"] == "clean"
        assert "bytes_read" in health
        assert instrument.status()[0] == "COM9 connected"


def test_two_instruments_on_two_ports_from_two_threads(start_sim):
    sims = {port: start_sim(port, "--seed", str(port)) for port in (11, 12)}
    results, errors = {}, []

    def run(port):
        try:
            with velmora.Instrument(port) as instrument:
                stream = instrument.values(timeout=5)
                assert instrument.hello().data == b"VelmoraSim 1.0"
                instrument.rate(40, 0)
                instrument.continuous(1)
                results[port] = [next(stream) for _ in range(30)]
                instrument.continuous(0)
                assert stream.dropped == 0
        except Exception as error:  # reported on the test's thread
            errors.append((port, error))

    threads = [threading.Thread(target=run, args=(port,)) for port in sims]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(60)
    assert not errors
    for port, sim in sims.items():
        written = sim.frames("V")
        other = sims[23 - port].frames("V")
        reports = results[port]
        first = next(i for i, frame in enumerate(written) if same_report(reports[0], frame))
        assert all(same_report(r, f) for r, f in zip(reports, written[first:]))
        # The seeds differ: none of the other simulator's reports came here.
        assert not any(same_report(reports[5], frame) for frame in other)


def test_a_timeout_says_what_arrived_instead(start_sim):
    # A line paced at 2400 baud behind a streaming simulator: its queue
    # holds a kilobyte of reports, so Hello's answer comes seconds late.
    start_sim(9, "--stream-at-start", "--rate", "20", "--baud", "2400")
    with velmora.Instrument(9) as instrument:
        time.sleep(0.5)
        with pytest.raises(TimeoutError) as caught:
            instrument.hello(timeout=1.5)
        message = str(caught.value)
        assert message.startswith("no answer to Hello (H) on COM9 within 1.5 s; arrived instead: ")
        assert "value report" in message


def test_a_timeout_on_a_silent_line_says_nothing_came(sim):
    with velmora.Instrument(9, timeout=0.5) as instrument:
        sim.process.send_signal(signal.SIGSTOP)
        try:
            with pytest.raises(TimeoutError, match="within 0.5 s; arrived instead: nothing"):
                instrument.trigger()
        finally:
            sim.process.send_signal(signal.SIGCONT)


def test_a_port_that_does_not_open_says_why(ports_dir):
    with pytest.raises(velmora.PortError) as caught:
        velmora.Instrument(33)
    assert isinstance(caught.value, OSError)
    assert str(caught.value).startswith("COM33 did not open: ")


def test_a_closed_instrument_refuses_commands(sim):
    instrument = velmora.Instrument(9)
    instrument.close()
    instrument.close()
    with pytest.raises(velmora.LineError, match="closed"):
        instrument.hello()


def test_a_recording_reads_back_as_the_values_seen(sim, tmp_path):
    folder = tmp_path / "run"
    folder.mkdir()
    with velmora.Instrument(9) as instrument:
        with instrument.record(folder) as recording:
            stream = instrument.values(timeout=5)
            instrument.continuous(1)
            seen = [next(stream) for _ in range(20)]
            instrument.continuous(0)
            time.sleep(0.3)
        assert recording.status["recording"] is False and recording.status["failure"] == ""
    table = velmora.read_recording(folder)
    assert table.warnings == ()
    seqs = list(table["seq"])
    first = seqs.index(seen[0].seq)
    for report, row in zip(seen, table[first:]):
        assert report.seq == row["seq"]
        np.testing.assert_array_equal(report.values, row["values"])
        assert report.time == pytest.approx(row["time"], abs=1e-3)
    frame = table.to_pandas()
    assert list(frame.columns[:4]) == ["time", "seq", "ch0", "ch1"]
    assert str(frame["time"].dt.tz) == "UTC"


def test_record_refuses_a_bad_rotation(sim, tmp_path):
    with velmora.Instrument(9) as instrument:
        with pytest.raises(velmora.LineError, match="rotate must be hour, day or a size"):
            instrument.record(tmp_path, rotate="weekly")


def test_a_frame_that_cannot_be_written_says_so_in_the_consoles_words(sim):
    with velmora.Instrument(9) as instrument:
        assert instrument.hello().ok
        sim.stop()  # the line's other end goes away
        with pytest.raises(velmora.LineError) as caught:
            wait_for(lambda: instrument.health()["failed_reads"] > 0)
            instrument.trigger()
        assert str(caught.value).startswith("Trigger (T) was not sent: ")
        assert "Error when writing to serial port." in str(caught.value)
        assert any(part.startswith("line losing") for part in instrument.status())


def test_a_rotated_recording_reads_back_whole_across_its_pieces(start_sim, tmp_path):
    start_sim(9, "--rate", "0")
    folder = tmp_path / "rotated"
    folder.mkdir()
    with velmora.Instrument(9) as instrument:
        with instrument.record(folder, rotate="64k"):
            instrument.continuous(1)
            assert wait_for(lambda: len(list(folder.glob("*.bin"))) >= 3, seconds=20)
            instrument.continuous(0)
            time.sleep(0.3)
        health = instrument.health()
    table = velmora.read_recording(folder)
    assert table.warnings == ()
    # Every report the console took, once and in order, across the pieces.
    assert len(table) == health["frames"]["V"]
    steps = (np.diff(table["seq"].astype(int)) % 256)
    assert (steps == 1).all()
    assert (np.diff(table["time"]) >= 0).all()


def test_an_unplug_with_reconnect_waits_and_the_values_resume_after_the_return(start_sim):
    # Unplugged after a second of streaming, back a second later as a
    # freshly powered instrument (sequence numbers from 0, streaming again).
    sim = start_sim(9, "--stream-at-start", "--rate", "50", "--hangup-after", "1", "--return-after", "1")
    with velmora.Instrument(9, reconnect=True) as instrument:
        stream = instrument.values(timeout=10)
        reports = [next(stream) for _ in range(20)]
        # While it waits: the status line says so, and commands do not go out.
        assert wait_for(instrument.waits)
        assert instrument.waits()[0].returned is None
        waiting_seen = instrument.status()
        with pytest.raises(velmora.LineError) as caught:
            instrument.hello()
        # The stream goes on through the wait and after the return.
        while instrument.waits()[0].returned is None or \
                sum(r.time >= instrument.waits()[0].returned for r in reports[-40:]) < 40:
            reports.append(next(stream))
        stream.close()
        (wait,) = instrument.waits()
        assert stream.dropped == 0
    # The console said it waited, for about the second the instrument was away.
    assert wait.returned is not None and 0.5 < wait.seconds < 5, wait
    assert str(wait).startswith("waited ") and str(wait).endswith(" s for the line to return")
    assert waiting_seen[0] == "waiting for COM9 to return", waiting_seen
    assert str(caught.value).startswith("Hello (H) was not sent: ")
    # Before the unplug and after the return the reports are the simulator's,
    # in order: the first connection's, then the returned one's from seq 0.
    after = [r for r in reports if r.time >= wait.returned]
    before = reports[:len(reports) - len(after)]
    assert len(before) >= 20 and len(after) >= 40
    assert all(r.time <= wait.lost for r in before)
    assert after[0].seq == 0
    for part in (before, after):
        assert [r.seq for r in part] == [(part[0].seq + i) % 256 for i in range(len(part))]
    written = sim.frames("V")
    restart = next(i for i in range(1, len(written)) if written[i]["seq"] == 0)
    assert all(same_report(r, f) for r, f in zip(after, written[restart:]))
    first = next(i for i, frame in enumerate(written) if same_report(before[0], frame))
    assert all(same_report(r, f) for r, f in zip(before, written[first:restart]))
