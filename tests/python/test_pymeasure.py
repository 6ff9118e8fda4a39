"""velmora.pymeasure against velmora-sim: the adapter's commands and answers,
the instrument's properties, and the headless example's results file."""

import csv
import subprocess
import sys

import pytest

pytest.importorskip("pymeasure")

import velmora
from conftest import SOURCE_DIR
from velmora.pymeasure import VelmoraAD, VelmoraAdapter


def test_the_instrument_class_reads_and_sets(sim):
    ad = VelmoraAD(VelmoraAdapter(9))
    try:
        assert ad.identity == "VelmoraSim 1.0"
        ad.channel_count = 3
        assert abs(ad.reading(2) - 5000) <= 60
        ad.channel_count = 40  # held to the range 1..16
        ad.streaming = True
        ad.streaming = False
        with pytest.raises(velmora.LineError, match=r"Response Error:.*\(no channel 16\)"):
            ad.adapter.ask("A 16")
        with pytest.raises(ValueError):
            ad.reading(16)
    finally:
        ad.shutdown()
    assert ad.adapter.instrument._core.closed
    sent = [bytes.fromhex(f["msg"]) for f in sim.frames("O")]
    assert bytes(b"OS") in sent and bytes(b"O9") in sent


def test_an_adapter_on_an_open_instrument_leaves_it_open(sim):
    with velmora.Instrument(9) as instrument:
        adapter = VelmoraAdapter(instrument)
        assert adapter.ask("H") == "VelmoraSim 1.0"
        assert [float(v) for v in adapter.ask("1 4").split(",")] == [pytest.approx(9000, abs=60)]
        adapter.close()
        assert instrument.hello().ok


def test_the_headless_example_writes_its_results(sim, tmp_path):
    out = tmp_path / "readings.csv"
    done = subprocess.run([sys.executable, str(SOURCE_DIR / "examples/pymeasure_log.py"), "--port", "9",
                           "--channels", "2", "--samples", "4", "--out", str(out)],
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stdout + done.stderr
    assert done.stdout.strip() == "finished: 4 rows in %s" % out
    rows = list(csv.DictReader(line for line in out.read_text().splitlines() if not line.startswith("#")))
    assert [int(r["Sample"]) for r in rows] == [0, 1, 2, 3]
    for row in rows:
        assert abs(float(row["Channel 1"]) - 3000) <= 60
        assert row["Channel 2"] == "nan"
