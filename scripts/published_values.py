#!/usr/bin/env python3
"""Compares the value reports velmora-sim wrote (its --record file) with
those a publisher put on velmora/NAME/values, as mosquitto_sub -F '%r %t %p'
printed them, and with a recording's value table when one is given: every
report once, in order, each group (seq, channel, value, aux) as the
simulator meant it. scripts/test-windows.sh runs it on what velmora-cli.exe
published under Wine.

  published_values.py SIM_RECORD MESSAGES NAME [RECORDING.csv]

Exit status 0 when all agree; 1 with the first difference on stderr.
"""
import csv
import json
import re
import sys

TIME = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$")


def sent(path):
    groups = []
    with open(path) as record:
        for line in record:
            frame = json.loads(line)
            if frame["type"] != "V":
                continue
            m = bytes.fromhex(frame["msg"])
            groups += [(m[1], m[j], m[j + 1] + 256 * m[j + 2], m[j + 3]) for j in range(2, len(m) - 3, 4)]
    return groups


def published(path, name):
    groups = []
    topic = "velmora/%s/values" % name
    with open(path, errors="replace") as messages:
        for line in messages:
            parts = line.rstrip("\n").split(" ", 2)
            if len(parts) != 3 or parts[1] != topic:
                continue
            if parts[0] != "0":
                raise ValueError("a values message was retained: " + line)
            report = json.loads(parts[2])
            if not TIME.match(report["t"]):
                raise ValueError("not an ISO 8601 UTC time with milliseconds: " + report["t"])
            groups += [(report["seq"], g["channel"], g["value"], g["aux"]) for g in report["groups"]]
    return groups


def recorded(path):
    with open(path, newline="") as table:
        return [(int(r["seq"]), int(r["channel"]), int(r["value"]), int(r["aux"])) for r in csv.DictReader(table)]


def first_difference(expected, got):
    for i, (a, b) in enumerate(zip(expected, got)):
        if a != b:
            return "group %d: %s, not %s" % (i, b, a)
    return "%d groups, not %d" % (len(got), len(expected))


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit(__doc__)
    expected = sent(sys.argv[1])
    if not expected:
        print("the simulator wrote no value report", file=sys.stderr)
        return 1
    try:
        sides = [("published", published(sys.argv[2], sys.argv[3]))]
    except (ValueError, KeyError) as error:
        print("published: %s" % error, file=sys.stderr)
        return 1
    if len(sys.argv) == 5:
        sides.append(("recorded", recorded(sys.argv[4])))
    for what, got in sides:
        if got != expected:
            print("%s: %s" % (what, first_difference(expected, got)), file=sys.stderr)
            return 1
    print("%d groups, each once and in order: %s" % (len(expected), " and ".join(what for what, _ in sides)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
