"""velmora.procedure run as a user runs it: the example passes against the
simulator, a failing step fails the run and says why, and the reports
agree with the exit status."""

import json
import os
import subprocess
import sys
import xml.etree.ElementTree as ET

import pytest

from conftest import SOURCE_DIR

EXAMPLE = SOURCE_DIR / "examples/procedure_check.py"


def run_procedure(script, tmp_path, port=9):
    junit, report = tmp_path / "r.xml", tmp_path / "r.json"
    env = dict(os.environ, PROCEDURE_RECORD_TO=str(tmp_path / "rec"))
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
