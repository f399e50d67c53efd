# -*- coding: utf-8 -*-
# SPDX-License-Identifier: GPL-3.0-or-later
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)
#
# What the modules of pellix.ups share: finding the pellix-config program,
# the options every command that opens a port takes, reading its JSON
# output, and showing its words (or a device name) in a message.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json
import os

# The program's exit codes (2 only with --detailed-exitcodes).
EXIT_OK = 0
EXIT_FAILED = 1
EXIT_CHANGED = 2


def program(module):
    """The pellix-config to run: the module's `executable`, or the one on
    the host's PATH (the task fails when there is none)."""
    return module.params.get("executable") or module.get_bin_path("pellix-config", required=True)


def tls_arguments(params):
    """--tls-ca FILE when a CA file is given."""
    if params.get("tls_ca") is None:
        return []
    return ["--tls-ca", os.path.abspath(params["tls_ca"])]


def parse_report(stdout):
    """The program's JSON output as an object, or None when it printed none."""
    try:
        report = json.loads(stdout)
    except ValueError:
        return None
    return report if isinstance(report, dict) else None


def shown(text):
    """Text from outside (the program's words, a device name) as a message
    may carry it: control characters other than the line breaks between
    lines, and bytes that were not UTF-8, as \\xNN."""
    out = []
    for ch in text:
        code = ord(ch)
        if ch == "\n":
            out.append(ch)
        elif 0xDC80 <= code <= 0xDCFF:  # an undecodable byte (surrogateescape)
            out.append("\\x%02X" % (code - 0xDC00))
        elif code < 0x20 or code == 0x7F or 0x80 <= code < 0xA0:
            out.append("\\x%02X" % code)
        else:
            out.append(ch)
    return "".join(out)


def failure_message(rc, stderr):
    """The message of a run that did not end with 0 or 2: the program's own
    words for its failure (1), the exit code first for anything else (a
    mistake in the command line, a signal, a crash)."""
    words = shown(stderr.strip())
    if rc == EXIT_FAILED:
        return words or "pellix-config failed and gave no reason"
    return "pellix-config ended with exit code %s%s" % (rc, ": " + words if words else "")
