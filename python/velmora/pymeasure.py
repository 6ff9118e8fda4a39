"""The instrument for PyMeasure (Debian's python3-pymeasure): an adapter that
speaks the console's commands as text, and an instrument class with the
instrument's quantities as properties.

    from velmora.pymeasure import VelmoraAdapter, VelmoraAD

    ad = VelmoraAD(VelmoraAdapter(9))        # COM9, as the console connects
    print(ad.identity)                        # "VelmoraSim 1.0"
    ad.channel_count = 4
    print(ad.reading(3))                      # GetRdg 3: the channel's value
    ad.shutdown()

The adapter's commands are the general command's letter and up to three
parameters, separated by spaces ("A 3", "S 4", "R 20 0"); what it reads is
the answer: an O answer's text, a value report's values separated by
commas. An E answer raises LineError with the console's text when the
command is written.
"""

from pymeasure.adapters import Adapter
from pymeasure.instruments import Instrument
from pymeasure.instruments.validators import strict_discrete_set, strict_range, truncated_range

import velmora

__all__ = ["VelmoraAdapter", "VelmoraAD"]


class VelmoraAdapter(Adapter):
    """A pymeasure Adapter on a velmora.Instrument (or the COM number to open
    one on): write sends the general command, read gives its answer."""

    def __init__(self, port, timeout=1.0, **kwargs):
        super().__init__(**kwargs)
        if isinstance(port, velmora.Instrument):
            self.instrument, self._owned = port, False
        else:
            self.instrument, self._owned = velmora.Instrument(port, timeout=timeout), True
        self.connection = None
        self._answer = None

    def write(self, command):
        words = str(command).split()
        if not words:
            raise ValueError("an empty command")
        answer = self.instrument.send(words[0], *words[1:])
        if answer.kind == "E":
            raise velmora.LineError(answer.text)
        self._answer = answer

    def read(self):
        answer, self._answer = self._answer, None
        if answer is None:
            raise velmora.LineError("nothing to read: no command was written")
        if answer.kind == "V":
            values = answer.report.values
            return ",".join("%g" % v for v in values if v == v)
        return answer.data.decode("latin-1")

    def close(self):
        if self._owned:
            self.instrument.close()

    def __del__(self):
        pass  # closed by close() or by the instrument itself

    def __repr__(self):
        return "<VelmoraAdapter %r>" % self.instrument


class VelmoraAD(Instrument):
    """The sixteen-channel A/D instrument as a pymeasure Instrument."""

    identity = Instrument.measurement("H", "The instrument's answer to Hello (its name and version).",
                                      get_process=lambda v: v if isinstance(v, str) else str(v))

    channel_count = Instrument.setting(
        "S %d", "How many channels (1 to 16) take part in value reports, from channel 0 on.",
        validator=truncated_range, values=[1, 16], cast=int)

    streaming = Instrument.setting(
        "9 %d", "The value report stream on (True) or off (False).",
        validator=strict_discrete_set, values={True: 1, False: 0}, map_values=True)

    def __init__(self, adapter, name="Velmora A/D", **kwargs):
        super().__init__(adapter, name, includeSCPI=False, **kwargs)

    def reading(self, channel):
        """One reading of the channel (GetRdg)."""
        strict_range(channel, [0, 15])
        return self.values("A %d" % channel)[0]

    def rate(self, reports_per_second):
        """The stream's reports per second (Rate)."""
        value = int(truncated_range(reports_per_second, [1, 65535]))
        self.ask("R %d %d" % (value & 0xFF, value >> 8))

    def shutdown(self):
        self.adapter.close()
        super().shutdown()
