#!/usr/bin/env python3
"""The report of a soak (scripts/soak.sh): what the simulators wrote against
what the service recorded and what the subscriber received, every report
missing from either explained by the moment it was written (before the
service had the port open, at an unplug, around a kill -9, after the end),
the service's resources at start, middle and end, and whether every
recording piece decodes to its table.

    scripts/soak_report.py WORK_DIR VELMORA_CLI

Exit status 1 when a report is missing that nothing explains, a report was
recorded or received that was never written, a piece does not decode to its
table, or the service ended by itself."""
import glob
import json
import os
import subprocess
import sys

# How far around an event a missing report counts as explained by it, in
# seconds: the service opens a returned port within a second or two (and a
# restarted one waits up to 3 s for the broker first); what the pseudo-terminal
# held at an unplug, and what the killed service had read and not yet written
# or delivered, is the last moment's.
OPEN_WINDOW = 6.0
BEFORE_EVENT = 2.0


def main():
    work, cli = sys.argv[1], sys.argv[2]
    events = []
    with open(os.path.join(work, "events.log")) as f:
        for line in f:
            words = line.split()
            events.append((float(words[0]), words[1], words[2:]))

    # --- what each simulator wrote, with the wall time of each report ---
    written = []  # (wall time, key)
    sim_windows = []
    for when, kind, args in events:
        if kind != "sim-start":
            continue
        number, seconds = int(args[0]), float(args[1])
        sim_windows.append((when, when + seconds))
        with open(os.path.join(work, "sim-%d.jsonl" % number)) as f:
            for line in f:
                frame = json.loads(line)
                if frame["type"] != "V":
                    continue
                m = bytes.fromhex(frame["msg"])
                key = tuple((m[1], m[j], m[j + 1] + 256 * m[j + 2], m[j + 3]) for j in range(2, len(m) - 3, 4))
                written.append((when + frame["t"], key))

    # --- the windows that explain a missing report ---
    windows = []  # (from, to, reason)
    starts = [w for w, k, _ in events if k == "service-start"]
    kills = [w for w, k, _ in events if k == "service-kill"]
    stops = [w for w, k, _ in events if k == "service-stop"]
    broker_down = [w for w, k, _ in events if k == "broker-down"]
    broker_up = [w for w, k, _ in events if k == "broker-up"]
    windows.append((0, starts[0] + OPEN_WINDOW, "written before the service first had the port open"))
    for begin, end in sim_windows:
        windows.append((begin - 1, begin + OPEN_WINDOW, "written before the service had the returned port open"))
        windows.append((end - BEFORE_EVENT, end + 1, "unread in the pseudo-terminal when it was unplugged"))
    for kill in kills:
        restart = min([s for s in starts if s > kill] or [kill])
        windows.append((kill - BEFORE_EVENT, restart + OPEN_WINDOW, "read by the killed service and not yet written, "
                        "or written while it was down"))
    for stop in stops:
        windows.append((stop, float("inf"), "written after the service was stopped"))
    # Only for what the subscriber receives: what the killed service held in
    # its queue while the broker was away at the kill, those in flight when
    # the broker stopped (sent, not acknowledged: queued again) included.
    received_windows = list(windows)
    for kill in kills:
        downs = [d for d in broker_down if d < kill]
        if downs:
            down = downs[-1]
            ups = [u for u in broker_up if u > down]
            if not ups or ups[0] > kill - BEFORE_EVENT:
                received_windows.append((down - BEFORE_EVENT, kill, "queued for the broker while it was away (or in "
                                         "flight when it stopped), lost with the killed service"))

    def explain(when, table):
        for begin, end, reason in table:
            if begin <= when <= end:
                return reason
        return None

    # --- what the service recorded, joined across its pieces ---
    rec = os.path.join(work, "rec")
    stems = sorted(os.path.basename(p)[:-4] for p in glob.glob(os.path.join(rec, "*.bin")))
    recorded = []
    decode_ok = decode_prefix = 0
    decode_bad = []
    for stem in stems:
        base = os.path.join(rec, stem)
        with open(base + ".csv") as f:
            csv = f.read()
        current, rows = None, []
        for row in csv.splitlines()[1:]:
            fields = row.split(",")
            if len(fields) != 6:
                continue
            head = (fields[0], fields[2])
            if head != current and rows:
                recorded.append(tuple(rows))
                rows = []
            current = head
            rows.append(tuple(int(x) for x in fields[2:]))
        if rows:
            recorded.append(tuple(rows))
        decoded = subprocess.run([cli, "decode", "--csv", base + ".bin"], capture_output=True, text=True)
        if decoded.returncode == 0 and decoded.stdout == csv:
            decode_ok += 1
        elif decoded.returncode == 0 and decoded.stdout.startswith(csv):
            decode_prefix += 1  # the killed run's last piece: its table stops where the kill stopped it
        else:
            decode_bad.append(stem)

    # --- what the subscriber received ---
    received, duplicates, seen = [], 0, set()
    with open(os.path.join(work, "values.txt")) as f:
        for line in f:
            line = line.strip()
            if not line:
                continue
            if line in seen:
                duplicates += 1  # QoS 1 may deliver again across a broker restart
                continue
            seen.add(line)
            payload = json.loads(line)
            received.append(tuple((payload["seq"], g["channel"], g["value"], g["aux"]) for g in payload["groups"]))

    failed = False

    def compare(name, got, table):
        nonlocal failed
        index = {}
        for i, (_, key) in enumerate(written):
            index.setdefault(key, []).append(i)
        matched = [False] * len(written)
        at, strangers = 0, 0
        for key in got:
            later = [i for i in index.get(key, []) if i >= at]
            if not later:
                strangers += 1
                continue
            matched[later[0]] = True
            at = later[0] + 1
        reasons, unexplained = {}, []
        for i, (when, _) in enumerate(written):
            if matched[i]:
                continue
            reason = explain(when, table)
            if reason:
                reasons[reason] = reasons.get(reason, 0) + 1
            else:
                unexplained.append(when)
        print("%-10s %8d  missing %d" % (name, len(got), len(written) - sum(matched)))
        for reason, count in sorted(reasons.items()):
            print("           %8d  %s" % (count, reason))
        if unexplained:
            failed = True
            print("           %8d  UNEXPLAINED, written at %s" % (len(unexplained), ", ".join(
                "%.3f" % w for w in unexplained[:10])))
        if strangers:
            failed = True
            print("           %8d  NEVER WRITTEN or out of order" % strangers)

    print("\n=== soak report ===")
    print("reports   %8d  written by %d simulator runs (each unplugged at its end)" % (len(written), len(sim_windows)))
    compare("recorded", recorded, windows)
    compare("received", received, received_windows)
    if duplicates:
        print("           %8d  received twice (QoS 1 delivery again after a broker restart), counted once" % duplicates)

    # The service's own count of messages delivered (every topic), per run.
    print("published  (messages the broker acknowledged, every topic; values, readings, health, status)")
    for err in sorted(glob.glob(os.path.join(work, "service-*.err")), key=lambda p: int(p.split("-")[-1][:-4])):
        with open(err) as f:
            lines = [l for l in f if "delivered" in l]
        # The last line that counts: the one at the end, or for a killed run
        # the last status line before the kill.
        parts = lines[-1].strip().split("; ") if lines else ["(no status line)"]
        delivered = [p for p in parts if "delivered" in p] or parts
        print("           %s: %s%s" % (os.path.basename(err), delivered[0],
                                       "" if lines and "ended:" in lines[-1] else " (its last status line)"))

    ended = [args for _, k, args in events if k == "service-ended"]
    for args in ended:
        failed = True
        print("service run %s ENDED BY ITSELF with status %s" % (args[0], args[1]))
    stopped = [args for _, k, args in events if k == "service-stopped"]
    for args in stopped:
        if args[1] != "0":
            failed = True
            print("service run %s ENDED WITH STATUS %s after SIGTERM" % (args[0], args[1]))
    print("kills      %8d  (kill -9, then a restart); broker restarts %d" % (len(kills), max(0, len(broker_up) - 1)))

    with open(os.path.join(work, "status.txt")) as f:
        states = [l.split()[1] for l in f if len(l.split()) == 2]
    print("status     %s" % " ".join(states))

    print("pieces     %8d  decode to their tables: %d whole, %d the table a prefix (the killed run's last piece)"
          % (len(stems), decode_ok, decode_prefix))
    if decode_bad or decode_prefix > len(kills):
        failed = True
        print("           DO NOT DECODE to their tables: %s" % " ".join(decode_bad))

    print("resources  (the service: resident memory, descriptors, threads)")
    with open(os.path.join(work, "resources.log")) as f:
        for line in f:
            print("           " + line.strip())
    print("soak: %s" % ("FAILED" if failed else "passed"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
