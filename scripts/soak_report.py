#!/usr/bin/env python3
"""The report of a soak (scripts/soak.sh): what the simulators wrote against
what the service recorded and what the subscriber received, every report
missing from either explained by the moment it was written (before the
service had the port open, at an unplug, around a kill -9, after the end),
the service's resources at start, middle and end, and whether every
recording piece decodes to its table.

    scripts/soak_report.py WORK_DIR VELMORA_CLI
    scripts/soak_report.py --pieces WORK_DIR VELMORA_CLI   (while the soak runs)
    scripts/soak_report.py --values OUT_FILE               (the subscriber's filter)

An hour at the line's full rate is about 25 million reports: tens of
gigabytes of pieces and value messages, more than a report could hold in
memory as they are or a disk should keep. So each report is kept as one
64-bit key (a hash of its sequence number and groups, the same whichever
side it was seen on), the subscriber's messages are reduced to their keys as
they arrive (--values), and a piece is checked (it decodes to its own table)
and its rows reduced to their keys as soon as a later piece has begun
(--pieces); a piece that decodes to its table is then removed, one that
does not is kept for a look.

Exit status 1 when a report is missing that nothing explains, a report was
recorded or received that was never written, a piece does not decode to its
table, or the service ended by itself."""
import array
import collections
import glob
import hashlib
import json
import os
import subprocess
import sys
import time

# How far around an event a missing report counts as explained by it, in
# seconds: the service opens a returned port within a second or two (and a
# restarted one waits up to 3 s for the broker first); what the pseudo-terminal
# held at an unplug, and what the killed service had read and not yet written
# or delivered, is the last moment's.
OPEN_WINDOW = 6.0
BEFORE_EVENT = 2.0

# A QoS 1 message delivered again after a broker restart comes within
# seconds of the first; this many of the latest messages are remembered to
# tell it.
RECENT_MESSAGES = 1 << 20


def report_key(groups):
    """One report as a 64-bit key: groups are (seq, channel, value, aux)
    tuples of ints. Python hashes tuples of ints the same in every process."""
    return hash(tuple(groups))


def keys_file(work, name):
    return os.path.join(work, name + ".keys")


def append_keys(path, keys):
    with open(path, "ab") as f:
        array.array("q", keys).tofile(f)


def read_keys(path):
    keys = array.array("q")
    if os.path.exists(path):
        with open(path, "rb") as f:
            keys.frombytes(f.read())
    return keys


# --- the subscriber's messages, reduced as they arrive ---

def reduce_values(out):
    """Reads value messages (one JSON payload a line) from standard input and
    writes each report's key to OUT, dropping a message seen again; the count
    of those goes to OUT.duplicates when the input ends."""
    recent, order, duplicates, batch = set(), collections.deque(), 0, []
    with open(out, "wb") as f:
        for line in sys.stdin.buffer:
            line = line.strip()
            if not line:
                continue
            digest = hashlib.blake2b(line, digest_size=8).digest()
            if digest in recent:
                duplicates += 1
                continue
            recent.add(digest)
            order.append(digest)
            if len(order) > RECENT_MESSAGES:
                recent.discard(order.popleft())
            payload = json.loads(line)
            batch.append(report_key((payload["seq"], g["channel"], g["value"], g["aux"]) for g in payload["groups"]))
            if len(batch) >= 4096:
                array.array("q", batch).tofile(f)
                f.flush()
                batch = []
        array.array("q", batch).tofile(f)
    with open(out + ".duplicates", "w") as f:
        f.write("%d\n" % duplicates)
    return 0


# --- the recording's pieces, checked and reduced in order ---

def piece_stems(rec):
    return sorted(os.path.basename(p)[:-4] for p in glob.glob(os.path.join(rec, "*.bin")))


def check_piece(work, cli, stem):
    """Appends the piece's reports' keys to recorded.keys and its verdict
    (whole, prefix or bad) to pieces.log; removes a piece that decodes."""
    base = os.path.join(work, "rec", stem)
    with open(base + ".csv") as f:
        csv = f.read()
    keys, current, rows = [], None, []
    for row in csv.splitlines()[1:]:
        fields = row.split(",")
        if len(fields) != 6:
            continue
        head = (fields[0], fields[2])
        if head != current and rows:
            keys.append(report_key(rows))
            rows = []
        current = head
        rows.append(tuple(int(x) for x in fields[2:]))
    if rows:
        keys.append(report_key(rows))
    append_keys(keys_file(work, "recorded"), keys)
    decoded = subprocess.run([cli, "decode", "--csv", base + ".bin"], capture_output=True, text=True)
    if decoded.returncode == 0 and decoded.stdout == csv:
        verdict = "whole"
    elif decoded.returncode == 0 and decoded.stdout.startswith(csv):
        verdict = "prefix"  # the killed run's last piece: its table stops where the kill stopped it
    else:
        verdict = "bad"
    with open(os.path.join(work, "pieces.log"), "a") as f:
        f.write("%s %s %d\n" % (stem, verdict, len(keys)))
    if verdict != "bad":
        for suffix in (".bin", ".csv", ".times"):
            try:
                os.remove(base + suffix)
            except FileNotFoundError:
                pass


def check_pieces(work, cli, final):
    """Checks every piece not checked yet, in order; while the soak runs,
    only those a later piece follows (the recorder writes only its newest)."""
    stems = piece_stems(os.path.join(work, "rec"))
    if not final:
        stems = stems[:-1]
    for stem in stems:
        check_piece(work, cli, stem)


def follow_pieces(work, cli):
    """Checks pieces as the soak goes, until WORK/pieces.stop appears."""
    stop = os.path.join(work, "pieces.stop")
    while not os.path.exists(stop):
        check_pieces(work, cli, final=False)
        time.sleep(5)
    return 0


# --- the report ---

def read_written(work, events):
    """What each simulator wrote: the wall time and key of each value report."""
    times, keys, sim_windows = array.array("d"), array.array("q"), []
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
                keys.append(report_key((m[1], m[j], m[j + 1] + 256 * m[j + 2], m[j + 3])
                                       for j in range(2, len(m) - 3, 4)))
                times.append(when + frame["t"])
    return times, keys, sim_windows


def main(work, cli):
    events = []
    with open(os.path.join(work, "events.log")) as f:
        for line in f:
            words = line.split()
            events.append((float(words[0]), words[1], words[2:]))

    written_times, written_keys, sim_windows = read_written(work, events)
    # Each key's first report, and for each report the next with the same
    # key, so that matching in order follows the chain.
    first, following = {}, array.array("q", [-1]) * len(written_keys)
    for i in range(len(written_keys) - 1, -1, -1):
        key = written_keys[i]
        following[i] = first.get(key, -1)
        first[key] = i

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

    # --- what the service recorded (the pieces not checked while it ran
    # are checked now) and what the subscriber received ---
    check_pieces(work, cli, final=True)
    recorded = read_keys(keys_file(work, "recorded"))
    verdicts = collections.Counter()
    decode_bad = []
    with open(os.path.join(work, "pieces.log")) if os.path.exists(os.path.join(work, "pieces.log")) else open(os.devnull) as f:
        for line in f:
            stem, verdict, _ = line.split()
            verdicts[verdict] += 1
            if verdict == "bad":
                decode_bad.append(stem)
    received = read_keys(keys_file(work, "values"))
    duplicates = 0
    if os.path.exists(keys_file(work, "values") + ".duplicates"):
        with open(keys_file(work, "values") + ".duplicates") as f:
            duplicates = int(f.read() or 0)

    failed = False

    def compare(name, got, table):
        nonlocal failed
        matched = bytearray(len(written_keys))
        at, strangers = 0, 0
        for key in got:
            i = first.get(key, -1)
            while i != -1 and i < at:
                i = following[i]
            if i == -1:
                strangers += 1
                continue
            matched[i] = 1
            at = i + 1
        reasons, unexplained = {}, []
        missing = len(written_keys) - matched.count(1)
        i = matched.find(0)
        while i != -1:
            when = written_times[i]
            reason = explain(when, table)
            if reason:
                reasons[reason] = reasons.get(reason, 0) + 1
            else:
                unexplained.append(when)
            i = matched.find(0, i + 1)
        print("%-10s %8d  missing %d" % (name, len(got), missing))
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
    print("reports   %8d  written by %d simulator runs (each unplugged at its end)"
          % (len(written_keys), len(sim_windows)))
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

    pieces = sum(verdicts.values())
    print("pieces     %8d  decode to their tables: %d whole, %d the table a prefix (the killed run's last piece)"
          % (pieces, verdicts["whole"], verdicts["prefix"]))
    if decode_bad or verdicts["prefix"] > len(kills):
        failed = True
        print("           DO NOT DECODE to their tables (kept in rec/): %s" % " ".join(decode_bad))

    print("resources  (the service: resident memory, descriptors, threads)")
    with open(os.path.join(work, "resources.log")) as f:
        for line in f:
            print("           " + line.strip())
    print("soak: %s" % ("FAILED" if failed else "passed"))
    return 1 if failed else 0


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--values":
        sys.exit(reduce_values(sys.argv[2]))
    if len(sys.argv) == 4 and sys.argv[1] == "--pieces":
        sys.exit(follow_pieces(sys.argv[2], sys.argv[3]))
    if len(sys.argv) == 3:
        sys.exit(main(sys.argv[1], sys.argv[2]))
    print(__doc__, file=sys.stderr)
    sys.exit(2)
