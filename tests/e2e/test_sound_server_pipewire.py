# SPDX-License-Identifier: GPL-3.0-or-later
"""The cases of test_sound_server.py with PipeWire as the sound stack: PipeWire
0.3, WirePlumber and PipeWire's PulseAudio server (unpacked from its package by
scripts/fetch-pipewire-pulse.sh), all restarted together as a restart of the
stack does."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tallowick_e2e as e2e  # noqa: E402
import test_sound_server as cases  # noqa: E402


class PipeWireServer(cases.ServerCases, unittest.TestCase):
    SERVER = "PipeWire"


if __name__ == "__main__":
    e2e.require_desktop()
    unittest.main(verbosity=2)
