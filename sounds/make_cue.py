#!/usr/bin/env python3
"""Makes cue.mp3, the dictation cue: a 0.1 s 880 Hz tone with a soft start and end,
encoded by Debian's lame as MPEG-1 Layer III, 44.1 kHz, joint stereo, 192 kbit/s.
Run it from anywhere; it writes cue.mp3 next to itself."""
import math
import os
import struct
import subprocess
import tempfile
import wave

RATE = 44100
SAMPLES = RATE // 10

here = os.path.dirname(os.path.abspath(__file__))
with tempfile.TemporaryDirectory() as tmp:
    wav_path = os.path.join(tmp, "cue.wav")
    with wave.open(wav_path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        frames = bytearray()
        for i in range(SAMPLES):
            envelope = min(1.0, i / 220, (SAMPLES - 1 - i) / 660)  # 5 ms rise, 15 ms fall
            v = int(0.3 * 32767 * envelope * math.sin(2 * math.pi * 880 * i / RATE))
            frames += struct.pack("<hh", v, v)
        w.writeframes(bytes(frames))
    subprocess.run(["lame", "--silent", "-b", "192", "-m", "j", "-t", wav_path,
                    os.path.join(here, "cue.mp3")], check=True)
