"""Test procedures against an instrument: a script lists its steps, the
runner runs them in order on COM<port> and writes what each did.

    python3 -m velmora.procedure SCRIPT.py --port N [--junit R.xml] [--json R.json]

SCRIPT.py sets STEPS, a list of steps made by the functions below:

    from velmora.procedure import send, expect, wait_channel, poll, record, pause
    (and stable, measure, check, start_recording, stop_recording)

    STEPS = [
        expect("hello", kind="O", data=b"VelmoraSim 1.0"),
        send("continuous", 1),
        wait_channel(0, low=900, high=1100, hold=1.0, timeout=5),
        poll("get_reading", 3, low=6900, high=7100, every=0.2, timeout=3),
        record("run1", seconds=2),
        send("continuous", 0),
    ]

A step that fails ends the run; the steps after it are reported as
skipped. The exit status is 0 only when every step passed, 1 when one
failed, 2 when the script or the port could not be used.
"""

import argparse
import json
import math
import os
import runpy
import sys
import time
import xml.etree.ElementTree as ET

import velmora

__all__ = ["Step", "StepFailed", "send", "expect", "wait_channel", "poll", "stable", "measure", "check", "record",
           "start_recording", "stop_recording", "pause", "run", "main"]


class StepFailed(Exception):
    """A step's check did not hold; the message says what came instead."""


class Step:
    """One step: a name for the report and what it does with the instrument."""

    def __init__(self, name, action):
        self.name = name
        self.action = action

    def __call__(self, instrument):
        return self.action(instrument)

    def __repr__(self):
        return "<step %s>" % self.name


def _describe(command, params):
    return "%s(%s)" % (command, ", ".join(repr(p) for p in params))


def _answer(instrument, command, params, timeout):
    method = getattr(instrument, command, None)
    if method is None or command.startswith("_"):
        raise StepFailed("no command %r" % command)
    return method(*params, timeout=timeout)


def send(command, *params, timeout=1.0):
    """Sends the command (an Instrument method's name: "hello", "setup",
    "send", ...); passes when any answer comes."""

    def action(instrument):
        answer = _answer(instrument, command, params, timeout)
        return answer.text

    return Step("send " + _describe(command, params), action)


def expect(command, *params, kind="O", data=None, timeout=1.0):
    """Sends the command; passes when its answer is of kind ("O", "E", "V")
    and, where given, carries data."""

    def action(instrument):
        answer = _answer(instrument, command, params, timeout)
        if answer.kind != kind or (data is not None and answer.data != data):
            wanted = kind + ("" if data is None else " %r" % data)
            raise StepFailed("expected %s, got %s %r (%s)" % (wanted, answer.kind, answer.data, answer.text))
        return answer.text

    return Step("expect %s -> %s" % (_describe(command, params), kind), action)


def wait_channel(channel, low, high, hold=0.0, timeout=10.0):
    """Waits until the channel's value reports stay within [low, high] for
    hold seconds; fails when that has not happened within timeout."""

    def action(instrument):
        end = time.monotonic() + timeout
        inside_since = None
        last = None
        stream = instrument.values(timeout=0.2)
        try:
            while time.monotonic() < end:
                try:
                    report = next(stream)
                except StopIteration:  # nothing came for a while: go on waiting
                    stream = instrument.values(timeout=0.2)
                    continue
                value = report.values[channel]
                if math.isnan(value):
                    continue
                last = value
                now = time.monotonic()
                if not low <= value <= high:
                    inside_since = None
                    continue
                inside_since = now if inside_since is None else inside_since
                if now - inside_since >= hold:
                    return "channel %d at %g, within %g..%g for %g s" % (channel, value, low, high, hold)
        finally:
            stream.close()
        raise StepFailed("channel %d not within %g..%g for %g s within %g s (last value: %s)"
                         % (channel, low, high, hold, timeout, "none came" if last is None else "%g" % last))

    return Step("wait for channel %d within %g..%g for %g s" % (channel, low, high, hold), action)


def poll(command, channel, low, high, every=0.5, timeout=10.0):
    """Asks for the channel's reading ("get_reading" or "single") every
    `every` seconds until it is within [low, high]."""

    def action(instrument):
        end = time.monotonic() + timeout
        values = []
        while True:
            answer = _answer(instrument, command, (channel,), min(1.0, timeout))
            if answer.kind != "V":
                raise StepFailed("%s(%d) answered %s: %s" % (command, channel, answer.kind, answer.text))
            value = answer.report.values[channel]
            values.append(value)
            if low <= value <= high:
                return "channel %d at %g after %d polls" % (channel, value, len(values))
            if time.monotonic() + every > end:
                raise StepFailed("channel %d not within %g..%g in %g s: %s" % (
                    channel, low, high, timeout, ", ".join("%g" % v for v in values[-5:])))
            time.sleep(every)

    return Step("poll %s(%d) until within %g..%g" % (command, channel, low, high), action)


def stable(channels, seconds, spread, low=None, high=None):
    """Watches the value reports for seconds; passes when each of the
    channels came and moved by at most spread (its highest value less its
    lowest), and, where given, stayed within [low, high]."""

    channels = list(channels)

    def action(instrument):
        end = time.monotonic() + seconds
        lowest, highest, reports = {}, {}, 0
        with instrument.values(timeout=min(1.0, seconds)) as stream:
            for report in stream:
                reports += 1
                for channel in channels:
                    value = report.values[channel]
                    if not math.isnan(value):
                        lowest[channel] = min(lowest.get(channel, value), value)
                        highest[channel] = max(highest.get(channel, value), value)
                if time.monotonic() >= end:
                    break
            dropped = stream.dropped
        missing = [c for c in channels if c not in lowest]
        if missing:
            raise StepFailed("no value of channel%s %s in %g s (%d reports)" % (
                "s" if len(missing) > 1 else "", ", ".join(map(str, missing)), seconds, reports))
        widest = max(channels, key=lambda c: highest[c] - lowest[c])
        for channel in channels:
            moved = highest[channel] - lowest[channel]
            if moved > spread:
                raise StepFailed("channel %d moved by %g (%g..%g) in %g s, more than %g" % (
                    channel, moved, lowest[channel], highest[channel], seconds, spread))
            if (low is not None and lowest[channel] < low) or (high is not None and highest[channel] > high):
                raise StepFailed("channel %d left %s..%s: %g..%g" % (channel, low, high, lowest[channel],
                                                                     highest[channel]))
        return "%d channels over %g s (%d reports, %d dropped): widest spread %g on channel %d" % (
            len(channels), seconds, reports, dropped, highest[widest] - lowest[widest], widest)

    return Step("stable: channels %s within a spread of %g for %g s" % (_channel_list(channels), spread, seconds),
                action)


def _channel_list(channels):
    if channels and channels == list(range(channels[0], channels[-1] + 1)) and len(channels) > 2:
        return "%d..%d" % (channels[0], channels[-1])
    return ", ".join(map(str, channels))


def measure(command, channel, samples, low, high, into=None):
    """Asks for the channel's reading ("get_reading" or "single") samples
    times; passes when their mean is within [low, high]. into, a dict,
    gets into[channel] = (mean, standard deviation) for a later step."""

    def action(instrument):
        values = []
        for _ in range(samples):
            answer = _answer(instrument, command, (channel,), 1.0)
            if answer.kind != "V":
                raise StepFailed("%s(%d) answered %s: %s" % (command, channel, answer.kind, answer.text))
            values.append(float(answer.report.values[channel]))
        mean = sum(values) / len(values)
        deviation = math.sqrt(sum((v - mean) ** 2 for v in values) / len(values))
        if into is not None:
            into[channel] = (mean, deviation)
        text = "channel %d: mean %.1f, deviation %.1f of %d readings" % (channel, mean, deviation, samples)
        if not low <= mean <= high:
            raise StepFailed(text + ", not within %g..%g" % (low, high))
        return text

    return Step("measure %s(%d) x%d within %g..%g" % (command, channel, samples, low, high), action)


def check(name, function):
    """A step of the script's own: function(instrument) returns what it
    found (a text for the report), or raises StepFailed saying what is
    wrong."""
    return Step(name, function)


def start_recording(folder, rotate=None):
    """Starts recording the line into folder (created when missing); it
    records while the steps after it run, until stop_recording() or the
    end of the run."""

    def action(instrument):
        os.makedirs(folder, exist_ok=True)
        _RECORDINGS[id(instrument)] = instrument.record(folder, rotate=rotate)
        return "recording into %s" % _RECORDINGS[id(instrument)].folder

    return Step("start recording into %s" % folder, action)


def stop_recording():
    """Stops the recording start_recording() began; fails when none runs
    or when it failed on the way."""

    def action(instrument):
        recording = _RECORDINGS.pop(id(instrument), None)
        if recording is None:
            raise StepFailed("no recording runs")
        recording.stop()
        return "recorded into %s" % recording.folder

    return Step("stop recording", action)


# The recording a start_recording step began, by instrument, until it stops.
_RECORDINGS = {}


def record(folder, seconds, rotate=None):
    """Records the line into folder for seconds (created when missing)."""

    def action(instrument):
        os.makedirs(folder, exist_ok=True)
        with instrument.record(folder, rotate=rotate) as recording:
            time.sleep(seconds)
        return "recorded %g s into %s" % (seconds, recording.folder)

    return Step("record %g s into %s" % (seconds, folder), action)


def pause(seconds):
    """Waits seconds."""

    def action(instrument):
        time.sleep(seconds)
        return "waited %g s" % seconds

    return Step("pause %g s" % seconds, action)


def run(steps, instrument, echo=None):
    """Runs the steps in order; returns one result dict a step: name,
    status ("passed", "failed", "skipped"), seconds, message."""
    results = []
    failed = False
    for step in steps:
        if failed:
            results.append({"name": step.name, "status": "skipped", "seconds": 0.0, "message": "an earlier step failed"})
            continue
        start = time.monotonic()
        try:
            message = step(instrument) or ""
            status = "passed"
        except (StepFailed, TimeoutError, velmora.LineError) as error:
            message = str(error)
            status = "failed"
            failed = True
        except Exception as error:  # a check of the script's own that broke (an assert, a bad number)
            message = "%s: %s" % (type(error).__name__, error)
            status = "failed"
            failed = True
        result = {"name": step.name, "status": status, "seconds": round(time.monotonic() - start, 3),
                  "message": message}
        results.append(result)
        if echo:
            echo("%-6s %s: %s" % (status, step.name, message))
    # A recording the steps left running ends with the run.
    recording = _RECORDINGS.pop(id(instrument), None)
    if recording is not None:
        try:
            recording.stop()
        except velmora.LineError as error:
            results.append({"name": "stop recording", "status": "failed", "seconds": 0.0, "message": str(error)})
            if echo:
                echo("failed stop recording: %s" % error)
    return results


def junit_xml(results, suite):
    element = ET.Element("testsuite", name=suite, tests=str(len(results)),
                         failures=str(sum(r["status"] == "failed" for r in results)),
                         skipped=str(sum(r["status"] == "skipped" for r in results)),
                         time="%.3f" % sum(r["seconds"] for r in results))
    for number, result in enumerate(results, 1):
        case = ET.SubElement(element, "testcase", classname=suite, name="%02d %s" % (number, result["name"]),
                             time="%.3f" % result["seconds"])
        if result["status"] == "failed":
            ET.SubElement(case, "failure", message=result["message"]).text = result["message"]
        elif result["status"] == "skipped":
            ET.SubElement(case, "skipped", message=result["message"])
    return ET.tostring(element, encoding="unicode")


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m velmora.procedure",
                                     description="Runs a procedure's steps against the instrument on COM<port>.")
    parser.add_argument("script", help="the procedure: a Python file that sets STEPS")
    parser.add_argument("--port", type=int, required=True, help="the COM number")
    parser.add_argument("--junit", help="write a JUnit XML report here")
    parser.add_argument("--json", help="write a JSON report here")
    args = parser.parse_args(argv)

    try:
        steps = runpy.run_path(args.script).get("STEPS")
    except (OSError, SyntaxError) as error:
        print("%s: %s" % (args.script, error), file=sys.stderr)
        return 2
    if not isinstance(steps, (list, tuple)) or not all(isinstance(s, Step) for s in steps):
        print("%s: sets no STEPS (a list of steps)" % args.script, file=sys.stderr)
        return 2
    try:
        instrument = velmora.Instrument(args.port)
    except velmora.PortError as error:
        print(error, file=sys.stderr)
        return 2
    with instrument:
        results = run(steps, instrument, echo=print)

    suite = os.path.splitext(os.path.basename(args.script))[0]
    if args.junit:
        with open(args.junit, "w", encoding="utf-8") as out:
            out.write(junit_xml(results, suite) + "\n")
    if args.json:
        with open(args.json, "w", encoding="utf-8") as out:
            json.dump({"procedure": suite, "port": args.port, "steps": results,
                       "passed": all(r["status"] == "passed" for r in results)}, out, indent=1)
            out.write("\n")
    passed = sum(r["status"] == "passed" for r in results)
    print("%d of %d steps passed" % (passed, len(results)))
    return 0 if passed == len(results) else 1


if __name__ == "__main__":
    # Run as velmora.procedure, the module the scripts import their steps
    # from, not as a second copy of it named __main__.
    from velmora.procedure import main as _main

    sys.exit(_main())
