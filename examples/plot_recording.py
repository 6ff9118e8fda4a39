# %% [markdown]
# # A recording, plotted
#
# Notebook-style (the cells run one by one in Jupyter, VS Code or Spyder),
# or as a script: `python3 examples/plot_recording.py FOLDER [OUT.png]`.
# Reads a recording folder (`velmora-cli record`, the window's Record, or
# `Instrument.record`) with velmora.read_recording and draws each channel's
# readings around their mean, and how many reports came each second.

# %%
import sys

import matplotlib

if "ipykernel" not in sys.modules:
    matplotlib.use("Agg")  # as a script: to a file, no window needed
import matplotlib.pyplot as plt

import velmora

folder = sys.argv[1] if len(sys.argv) > 1 else "rec"  # in a notebook: the folder here
out = sys.argv[2] if len(sys.argv) > 2 else "recording.png"

table = velmora.read_recording(folder)
for warning in table.warnings:
    print("warning:", warning)
print("%d reports from %s" % (len(table), folder))

# %%
frame = table.to_pandas().set_index("time")
channels = [name for name in ("ch%d" % n for n in range(velmora.CHANNELS)) if frame[name].notna().any()]
# At most some 5000 points a line: a day holds millions of reports.
shown = frame.iloc[:: max(1, len(frame) // 5000)]

# %%
figure, (levels, rate) = plt.subplots(2, 1, sharex=True, figsize=(10, 6), height_ratios=(3, 1))
for name in channels:
    levels.plot(shown.index, shown[name] - frame[name].mean(), linewidth=0.8, label=name)
levels.set_ylabel("counts from the channel's mean")
levels.legend(ncol=8, fontsize="small", loc="upper left")
levels.set_title("%s: %d reports, %d channels" % (folder, len(frame), len(channels)))

per_second = frame["seq"].resample("1s").count()
rate.step(per_second.index, per_second.values, where="post")
rate.set_ylabel("reports a second")
rate.set_xlabel("time (UTC)")
figure.autofmt_xdate()
figure.tight_layout()
figure.savefig(out, dpi=100)
print("drawn into", out)
