"""velmora.decode, read_capture and read_recording against velmora-cli and the live console; the plot example."""

import json
import math
import os
import subprocess
import sys

import numpy as np
import pytest

import velmora
from conftest import CLI, DATA, SOURCE_DIR, wait_for

CAPTURES = sorted(DATA.glob("*.bin"))


def cli_objects(path, *args):
    out = subprocess.run([CLI, "decode", str(path), "--json"] + list(args), check=True, capture_output=True).stdout
    return [json.loads(line) for line in out.decode("utf-8").splitlines()]


@pytest.mark.parametrize("capture", CAPTURES, ids=lambda p: p.name)
@pytest.mark.parametrize("chunk", range(1, 9))
def test_decode_gives_the_cli_objects(capture, chunk):
    assert velmora.decode(capture.read_bytes(), chunk) == cli_objects(capture, "--chunk", str(chunk))


def test_decode_matches_the_committed_output_and_health():
    data = (DATA / "sample_capture.bin").read_bytes()
    committed = [json.loads(line) for line in (DATA / "sample_capture.jsonl").read_text().splitlines()]
    assert velmora.decode(data) == committed
    assert velmora.decode(bytearray(data), health=True) == cli_objects(DATA / "sample_capture.bin", "--health")


def cli_objects_of_bytes(data, chunk):
    out = subprocess.run([CLI, "decode", "-", "--json", "--chunk", str(chunk)], input=data, check=True,
                         capture_output=True).stdout
    return [json.loads(line) for line in out.decode("utf-8").splitlines()]


@pytest.mark.parametrize("data", [b"", bytes(range(256)) * 4, b"\x7e" * 300], ids=["empty", "all bytes", "markers"])
def test_decode_of_nothing_and_of_noise(data):
    assert velmora.decode(data, 5) == cli_objects_of_bytes(data, 5)


@pytest.mark.parametrize("chunk", [0, 9, -1])
def test_decode_refuses_a_chunk_outside_1_to_8(chunk):
    with pytest.raises(ValueError, match="chunk must be a number from 1 to 8"):
        velmora.decode(b"x", chunk)


def table_groups(table):
    """(seq, channel, value, aux) of every channel a report carries, report by report."""
    groups = []
    for row in table:
        for channel in range(16):
            if not math.isnan(row["values"][channel]):
                groups.append((int(row["seq"]), channel, int(row["values"][channel]), int(row["aux"][channel])))
    return groups


def cli_csv_groups(path, *args):
    out = subprocess.run([CLI, "decode", str(path), "--csv"] + list(args), check=True, capture_output=True).stdout
    rows = [line.split(",") for line in out.decode().splitlines()[1:]]
    return [(int(r[2]), int(r[3]), int(r[4]), int(r[5])) for r in rows if int(r[3]) < 16], rows


@pytest.mark.parametrize("chunk", [1, 3, 8])
def test_read_capture_gives_the_reports_the_console_takes(chunk):
    capture = DATA / "sample_capture.bin"
    table = velmora.read_capture(capture, chunk=chunk)
    expected, _ = cli_csv_groups(capture, "--chunk", str(chunk))
    # Within a report the table keeps channel order, the CSV frame order.
    assert sorted(table_groups(table)) == sorted(expected)
    assert [g[0] for g in table_groups(table)] == [g[0] for g in expected]
    assert np.isnan(table["time"]).all()  # no read times beside it
    assert table.dtype.names == ("time", "values", "seq", "aux")


def test_read_capture_of_a_missing_file_says_so(tmp_path):
    with pytest.raises(ValueError, match="No such file"):
        velmora.read_capture(tmp_path / "none.bin")


def test_read_recording_without_a_recording_says_so(tmp_path):
    with pytest.raises(ValueError, match="holds no recording"):
        velmora.read_recording(tmp_path)


def recording_csv_reports(folder):
    """The reports of a recording's value tables (the live console's own),
    pieces in order: (UTC seconds, seq, {channel: (value, aux)}), a report's
    rows being those that share its times and seq. A channel that a
    miscorrected frame names twice keeps its last group, as in the table."""
    reports, key = [], None
    for table in sorted(folder.glob("*.csv")):
        for line in table.read_text().splitlines()[1:]:
            stamp, seconds, seq, channel, value, aux = line.split(",")
            if (stamp, seconds, seq) != key:
                key = (stamp, seconds, seq)
                reports.append((np.datetime64(stamp.rstrip("Z"), "ms").astype(float) / 1e3, int(seq), {}))
            if int(channel) < 16:
                reports[-1][2][int(channel)] = (int(value), int(aux))
    return reports


# Junk, corrected and miscorrected codewords, frames no one asks for and
# reads of any size, in pieces of 64k that begin inside frames; and a line
# where a frame no one takes comes before every frame, so that they fill the
# receive buffer to its capacity (165,000 bytes), which then drops its oldest.
LINES = {
    "faulty": (["--chunks", "--junk", "0.05", "--flip", "0.01", "--flip2", "0.003", "--unknown", "0.03"], "64k",
               lambda folder: len(list(folder.glob("*.bin"))) >= 3),
    "untaken frames": (["--unknown", "1"], None,
                       lambda folder: sum(p.stat().st_size for p in folder.glob("*.bin")) > 400_000),
}


@pytest.mark.parametrize("line", LINES)
def test_read_recording_gives_the_live_consoles_table(start_sim, tmp_path, line):
    args, rotate, enough = LINES[line]
    start_sim(9, "--stream-at-start", "--rate", "0", "--seed", "7", *args)
    folder = tmp_path / "recording"
    folder.mkdir()
    with velmora.Instrument(9) as instrument:
        with instrument.record(folder, rotate=rotate):
            assert wait_for(lambda: enough(folder), seconds=20)
    table = velmora.read_recording(folder)
    assert table.warnings == ()
    # The reads drained as the console drains them give the very same rows.
    exact, warnings = velmora._velmora.read_captures(velmora._velmora.recording_pieces(str(folder)), True, 8, True)
    assert np.asarray(table).tobytes() == exact.tobytes()
    reports = recording_csv_reports(folder)
    assert len(reports) > 50
    assert len(table) == len(reports)
    for row, (stamp, seq, groups) in zip(table, reports):
        assert row["seq"] == seq
        assert {c: (int(row["values"][c]), int(row["aux"][c])) for c in range(16)
                if not math.isnan(row["values"][c])} == groups
        assert abs(row["time"] - stamp) < 2e-3


def test_the_plotting_example_draws_a_recording(start_sim, tmp_path):
    pytest.importorskip("matplotlib")
    start_sim(9, "--stream-at-start", "--rate", "50")
    folder = tmp_path / "plotted"
    folder.mkdir()
    with velmora.Instrument(9) as instrument:
        with instrument.record(folder):
            list(instrument.values(count=30, timeout=5))
    out = tmp_path / "recording.png"
    done = subprocess.run([sys.executable, str(SOURCE_DIR / "examples/plot_recording.py"), str(folder), str(out)],
                          capture_output=True, text=True, timeout=60, env=dict(os.environ, MPLBACKEND="Agg"))
    assert done.returncode == 0, done.stdout + done.stderr
    assert done.stdout.splitlines()[-1] == "drawn into %s" % out
    assert out.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n" and out.stat().st_size > 10_000
