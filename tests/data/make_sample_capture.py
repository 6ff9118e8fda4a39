#!/usr/bin/env python3
"""Writes sample_capture.bin: a short raw capture of the instrument's line,
as the console would read it, for the velmora-cli decode tests.

It holds frames of all four response types, frames split over several reads,
junk bytes and a stray frame end between frames, a codeword with one flipped
bit (corrected by the receiver), a value report with a channel above 15, and
a comment with bytes that need escaping (tab, quote, backslash, 0x01, 0x7F,
and 0xE9 which is Latin-1 'e acute'), and a value report without groups and
an error response without bytes completed by the same read (the console
reports the error first).

The codewords are computed here from the Hamming(7,4) parity rules, not
taken from the console's code, so the capture checks the decoder
independently. Run it from anywhere; it writes next to itself.
"""
import os

FRAME_START = 0x81
FRAME_END = 0xF1


def codeword(nibble):
    d0, d1, d2, d3 = [(nibble >> i) & 1 for i in range(4)]
    p2 = d0 ^ d2 ^ d3
    p1 = d0 ^ d1 ^ d3
    p0 = d0 ^ d1 ^ d2
    return (nibble << 3) | (p2 << 2) | (p1 << 1) | p0


def frame(message, flip=None):
    """message: bytes. flip: (codeword index, bit) to corrupt one codeword."""
    words = []
    for byte in message:
        words += [codeword(byte & 0x0F), codeword(byte >> 4)]
    if flip is not None:
        index, bit = flip
        words[index] ^= 1 << bit
    return bytes([FRAME_START] + words + [FRAME_END])


def value_report(seq, groups):
    message = bytes([ord('V'), seq])
    for channel, value, aux in groups:
        message += bytes([channel, value & 0xFF, value >> 8, aux])
    return message


capture = b''
capture += bytes([0x01, 0x02, 0x03])                       # junk before the first frame
capture += frame(b'OT')                                   # success response
capture += frame(value_report(7, [(3, 1234, 0), (0, 1000, 1)]))
capture += frame(b'E12', flip=(2, 2))                     # '1' low nibble: bit 2 flipped
capture += frame(b'Cstream on')
capture += bytes([0xF1, 0x55])                            # stray frame end and junk
capture += frame(value_report(8, [(0, 1010, 1), (20, 5, 9)]))
capture += frame(b'Ccaf\xe9\t"q\\\x01\x7f')
capture += frame(value_report(9, [(0, 1020, 1)]))
capture += bytes([0x09, 0x09])                            # junk, so that the next two frames
capture += frame(value_report(10, []))                    # end in the same 8-byte read: a report
capture += frame(b'E')                                    # without groups, then a bare error

with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), 'sample_capture.bin'), 'wb') as out:
    out.write(capture)
print(len(capture), 'bytes')
