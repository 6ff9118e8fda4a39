"""A headless PyMeasure run: a Procedure reads channels of the instrument
on COM<port> a number of times and PyMeasure's Worker writes the readings
to a CSV results file, with no window.

    velmora-sim --port 9 &
    PYTHONPATH=build/python python3 examples/pymeasure_log.py --port 9 --samples 10 --out readings.csv
"""

import argparse
import sys
import time

from pymeasure.experiment import FloatParameter, IntegerParameter, Procedure, Results, Worker

from velmora.pymeasure import VelmoraAD, VelmoraAdapter


class ChannelLog(Procedure):
    port = IntegerParameter("COM port", default=9)
    channels = IntegerParameter("Channels", minimum=1, maximum=16, default=4)
    samples = IntegerParameter("Samples", minimum=1, default=10)
    interval = FloatParameter("Interval", units="s", default=0.05)

    DATA_COLUMNS = ["Sample"] + ["Channel %d" % c for c in range(16)]

    def startup(self):
        self.ad = VelmoraAD(VelmoraAdapter(self.port))
        self.identity = self.ad.identity
        self.ad.channel_count = self.channels

    def execute(self):
        for sample in range(self.samples):
            row = {"Sample": sample}
            for channel in range(16):
                row["Channel %d" % channel] = self.ad.reading(channel) if channel < self.channels else float("nan")
            self.emit("results", row)
            self.emit("progress", 100.0 * (sample + 1) / self.samples)
            if self.should_stop():
                break
            time.sleep(self.interval)

    def shutdown(self):
        if hasattr(self, "ad"):
            self.ad.shutdown()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=9)
    parser.add_argument("--channels", type=int, default=4)
    parser.add_argument("--samples", type=int, default=10)
    parser.add_argument("--out", required=True, help="the CSV results file")
    args = parser.parse_args()

    procedure = ChannelLog()
    procedure.port, procedure.channels, procedure.samples = args.port, args.channels, args.samples
    results = Results(procedure, args.out)
    worker = Worker(results)
    worker.start()
    worker.join(timeout=60)
    status = procedure.status
    rows = len(Results.load(args.out).data)
    print("%s: %d rows in %s" % ("finished" if status == Procedure.FINISHED else "failed", rows, args.out))
    return 0 if status == Procedure.FINISHED else 1


if __name__ == "__main__":
    sys.exit(main())
