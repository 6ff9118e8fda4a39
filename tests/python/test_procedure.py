"""velmora.procedure run as a user runs it: the examples pass against the
simulator, a failing step fails the run and says why, and the reports
agree with the exit status."""

import json
import os
import subprocess
import sys
import xml.etree.ElementTree as ET

import numpy as np
import pytest

import velmora
from conftest import SOURCE_DIR

EXAMPLE = SOURCE_DIR / "examples/procedure_check.py"


def run_procedure(script, tmp_path, port=9, **settings):
    junit, report = tmp_path / "r.xml", tmp_path / "r.json"
    env = dict(os.environ, PROCEDURE_RECORD_TO=str(tmp_path / "rec"), **settings)
    done = subprocess.run([sys.executable, "-m", "velmora.procedure", str(script), "--port", str(port),
                           "--junit", str(junit), "--json", str(report)],
                          env=env, capture_output=True, text=True, timeout=60)
    return done, junit, report


def test_the_example_passes_every_step(sim, tmp_path):
    done, junit, report = run_procedure(EXAMPLE, tmp_path)
    assert done.returncode == 0, done.stdout + done.stderr
    assert done.stdout.splitlines()[-1] == "8 of 8 steps passed"
    suite = ET.parse(junit).getroot()
    assert (suite.get("tests"), suite.get("failures"), suite.get("skipped")) == ("8", "0", "0")
    steps = json.loads(report.read_text())["steps"]
    assert [s["status"] for s in steps] == ["passed"] * 8
    assert any(name.endswith(".bin") for name in os.listdir(tmp_path / "rec"))


def test_the_stability_test_passes_and_records_while_it_runs(sim, tmp_path):
    folder = tmp_path / "stability"
    done, junit, report = run_procedure(SOURCE_DIR / "examples/stability_test.py", tmp_path,
                                        STABILITY_SECONDS="1.5", STABILITY_RECORD_TO=str(folder))
    assert done.returncode == 0, done.stdout + done.stderr
    steps = json.loads(report.read_text())["steps"]
    assert [s["status"] for s in steps] == ["passed"] * len(steps) and len(steps) == 12
    assert steps[5]["message"].startswith("16 channels over 1.5 s (")
    assert steps[-1]["message"].startswith("line clean: ")
    # The recording holds the stream the steps watched: all sixteen
    # channels, in order, without a gap.
    table = velmora.read_recording(folder)
    assert table.warnings == () and len(table) >= 25
    assert not np.isnan(table["values"]).any()
    assert ((np.diff(table["seq"].astype(int)) % 256) == 1).all()


def test_the_calibration_sweep_passes_and_writes_its_table(sim, tmp_path):
    out = tmp_path / "sweep.csv"
    done, junit, report = run_procedure(SOURCE_DIR / "examples/calibration_sweep.py", tmp_path,
                                        CALIBRATION_SAMPLES="1", CALIBRATION_OUT=str(out))
    assert done.returncode == 0, done.stdout + done.stderr
    assert done.stdout.splitlines()[-1] == "19 of 19 steps passed"
    rows = [line.split(",") for line in out.read_text().splitlines()]
    assert rows[0] == ["channel", "reference", "mean", "deviation", "residual"]
    assert [int(r[1]) for r in rows[1:17]] == [1000 + 2000 * c for c in range(16)]
    assert all(abs(float(r[2]) - int(r[1])) <= 60 for r in rows[1:17])
    assert rows[-1][0] == "gain" and abs(float(rows[-1][1]) - 1) < 0.005
    fit = json.loads(report.read_text())["steps"][-1]["message"]
    assert fit.startswith("gain 0.99") or fit.startswith("gain 1.00")


def test_a_failing_step_fails_the_run_and_skips_the_rest(sim, tmp_path):
    script = tmp_path / "failing.py"
    script.write_text(
        "from velmora.procedure import expect, send, wait_channel\n"
        "STEPS = [\n"
        "    send('continuous', 1),\n"
        "    wait_channel(2, low=0, high=100, hold=0.2, timeout=1),\n"
        "    expect('continuous', 0),\n"
        "]\n")
    done, junit, report = run_procedure(script, tmp_path)
    assert done.returncode == 1
    steps = json.loads(report.read_text())["steps"]
    assert [s["status"] for s in steps] == ["passed", "failed", "skipped"]
    assert steps[1]["message"].startswith("channel 2 not within 0..100 for 0.2 s within 1 s (last value: 5")
    suite = ET.parse(junit).getroot()
    assert (suite.get("failures"), suite.get("skipped")) == ("1", "1")
    assert "channel 2 not within" in suite.find("testcase/failure").get("message")


def test_a_check_that_breaks_fails_its_step_with_the_error(sim, tmp_path):
    script = tmp_path / "breaking.py"
    script.write_text(
        "from velmora.procedure import check, expect, start_recording\n"
        "def level(instrument):\n"
        "    assert instrument.readings()['read'][0] == '0', 'channel 0 reads ' + instrument.readings()['read'][0]\n"
        "STEPS = [start_recording(%r), expect('get_reading', 0, kind='V'), check('channel 0 at zero', level), expect('hello')]\n"
        % str(tmp_path / "rec2"))
    done, junit, report = run_procedure(script, tmp_path)
    assert done.returncode == 1
    steps = json.loads(report.read_text())["steps"]
    assert [s["status"] for s in steps] == ["passed", "passed", "failed", "skipped"]
    assert steps[2]["message"].startswith("AssertionError: channel 0 reads ")
    # The recording the steps left running was stopped and is whole.
    assert len(velmora.read_recording(tmp_path / "rec2")) >= 1


@pytest.mark.parametrize("content, port, says", [
    ("STEPS = 3\n", 9, "sets no STEPS"),
    ("from velmora.procedure import send\nSTEPS = [send('hello')]\n", 44, "COM44 did not open"),
])
def test_a_script_or_port_that_cannot_be_used_exits_2(sim, tmp_path, content, port, says):
    script = tmp_path / "bad.py"
    script.write_text(content)
    done, junit, report = run_procedure(script, tmp_path, port)
    assert done.returncode == 2
    assert says in done.stderr
    assert not junit.exists()
