"""What the module's tests share: velmora-sim on a pseudo-terminal, published
in a private port directory, with its record of every frame it wrote.

CTest sets VELMORA_SIM, VELMORA_CLI, VELMORA_SOURCE_DIR and PYTHONPATH
(tests/CMakeLists.txt); run by hand, they default to a build in build/.
"""

import json
import os
import signal
import subprocess
import time
from pathlib import Path

import pytest

SOURCE_DIR = Path(os.environ.get("VELMORA_SOURCE_DIR", Path(__file__).resolve().parents[2]))
SIM = os.environ.get("VELMORA_SIM", str(SOURCE_DIR / "build/tools/velmora-sim"))
CLI = os.environ.get("VELMORA_CLI", str(SOURCE_DIR / "build/tools/velmora-cli"))
DATA = SOURCE_DIR / "tests/data"


class Simulator:
    """One velmora-sim process publishing COM<port> in ports_dir."""

    def __init__(self, ports_dir, port, record, args):
        self.port = port
        self.record_path = record
        command = [SIM, "--port", str(port), "--record", str(record)] + list(args)
        env = dict(os.environ, VELMORA_PORTS=str(ports_dir))
        self.process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        text=True)
        # It says where it listens once the entry is published.
        line = self.process.stdout.readline()
        if "COM%d ->" % port not in line:
            self.stop()
            raise RuntimeError("velmora-sim did not start: %r" % line)

    def frames(self, kind=None):
        """The frames it wrote so far, from its record."""
        if not Path(self.record_path).exists():
            return []
        frames = [json.loads(line) for line in Path(self.record_path).read_text().splitlines() if line]
        return [f for f in frames if kind is None or f["type"] == kind]

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()


@pytest.fixture
def ports_dir(tmp_path, monkeypatch):
    """A private port directory, for the simulators and for the module."""
    directory = tmp_path / "ports"
    directory.mkdir()
    monkeypatch.setenv("VELMORA_PORTS", str(directory))
    return directory


@pytest.fixture
def start_sim(ports_dir, tmp_path):
    """start_sim(port, *args): a simulator, stopped at the test's end."""
    started = []

    def start(port=9, *args):
        sim = Simulator(ports_dir, port, tmp_path / ("sim%d.jsonl" % port), args)
        started.append(sim)
        return sim

    yield start
    for sim in started:
        sim.stop()


@pytest.fixture
def sim(start_sim):
    return start_sim(9, "--seed", "42")


def wait_for(condition, seconds=5.0):
    """Polls condition until it holds or the time is up; returns its last value."""
    end = time.monotonic() + seconds
    while True:
        value = condition()
        if value or time.monotonic() >= end:
            return value
        time.sleep(0.02)
