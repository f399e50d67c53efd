#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the committed seed corpora of the fuzz targets (corpus/<target>/).

Run it again after changing a script below; the files are small and named
after what they play. The event letters of the link's scripts are explained
at the top of link_fuzz.cpp.
"""

import json
import pathlib
import shutil

HERE = pathlib.Path(__file__).resolve().parent


# --- the link: scripts of events -------------------------------------------

def b(n):
    return bytes([n])


def chunk(data):
    data = data.encode("latin-1") if isinstance(data, str) else data
    assert len(data) <= 255
    return b(len(data)) + data


def port(index):          # choose COM index+1
    return b"P" + b(index)


CONNECT = b"C"
READ = b"R"
TICK_ANSWER = b"TA"       # a tick, and the UPS's answer arrives at once
CLOSE = b"X"              # close a box ("No" to a question)
YES = b"Z"                # close a question with "Yes"
VOLTS = {0: 0, 100: 1, 110: 2, 220: 3, 230: 4, 240: 5}


def save(volts=230):
    return b"S" + b(VOLTS[volts])


def factory(volts=230):
    return b"F" + b(VOLTS[volts])


def edit(mask_edit, text):      # MaskEdit1..4
    return b"M" + b(mask_edit - 1) + chunk(text)


def pick(combo, index):         # ComboBox1..14
    return b"K" + b(combo - 1) + b(index)


def type_text(combo, text, list_open=False):
    return b"Y" + b(combo - 1) + b(1 if list_open else 0) + chunk(text)


def data(text, notice=True):    # bytes on the line, with or without notice
    return (b"D" if notice else b"d") + chunk(text)


def faults(silent=False, wrong_model=False, nk=False, noise=False,
           ignore_sets=False, off_by_one=False):
    bits = (silent * 1 | wrong_model * 2 | nk * 4 | noise * 8
            | ignore_sets * 16 | off_by_one * 32)
    return b"V" + b(bits)


FIRST_READ = port(0) + CONNECT + TICK_ANSWER * 9
# A save and its read-back: Xw, eight set commands, the last answer, R5..R42.
SAVE_ROUND = TICK_ANSWER * 20

LINK = {
    "first-read": FIRST_READ,
    "read-twice": FIRST_READ + CONNECT + TICK_ANSWER * 8 + READ + TICK_ANSWER * 9,
    "edit-and-save": FIRST_READ + edit(1, "280") + pick(2, 1) + b"U\x02" + save() + SAVE_ROUND,
    "save-out-of-range-yes": FIRST_READ + edit(2, "90") + save() + YES + SAVE_ROUND,
    "save-out-of-range-no": FIRST_READ + edit(1, "400") + save() + CLOSE,
    "save-not-a-number": FIRST_READ + edit(3, "12a") + save() + CLOSE,
    "save-mute-and-outlets": FIRST_READ + pick(5, 0) + pick(9, 1) + type_text(1, "7", True)
    + save() + SAVE_ROUND,
    "factory-defaults-then-save": FIRST_READ + factory(230) + save() + YES + SAVE_ROUND,
    "read-over-unsaved-edits": FIRST_READ + edit(4, "300") + READ + YES + TICK_ANSWER * 9,
    "read-over-edits-device-lost-in-question": FIRST_READ + edit(4, "300") + READ + b"L"
    + CLOSE + YES + b"T" * 4,
    "no-port-chosen": CONNECT + CLOSE + port(1) + CONNECT + TICK_ANSWER * 9,
    "open-fails": b"O" + b(13) + port(0) + CONNECT + CLOSE + b"O\x00" + CONNECT + TICK_ANSWER * 9,
    "open-fails-unknown-kind": b"O" + b(12) + port(3) + CONNECT + CLOSE + READ + CLOSE,
    "not-connected-buttons": READ + CLOSE + save() + CLOSE + factory() + CLOSE,
    "silent-ups": faults(silent=True) + port(0) + CONNECT + b"TTT" + READ + CLOSE
    + faults() + CONNECT + TICK_ANSWER * 9,
    "wrong-model-flood-in-box": faults(wrong_model=True) + port(0) + CONNECT + TICK_ANSWER
    + data("PELLIX SI? 1000VA\r\n") * 3 + b"TN" + CLOSE + CLOSE + CLOSE + CLOSE,
    "nk-to-everything": faults(nk=True) + FIRST_READ + CLOSE + save() + CLOSE,
    "nk-during-save": FIRST_READ + save() + TICK_ANSWER * 3 + faults(nk=True)
    + TICK_ANSWER * 6 + faults() + TICK_ANSWER * 4 + CLOSE,
    "noise-around-replies": faults(noise=True) + FIRST_READ + save() + SAVE_ROUND,
    "ups-ignores-sets": FIRST_READ + faults(ignore_sets=True) + edit(1, "280") + save()
    + SAVE_ROUND + CLOSE,
    "ups-stores-off-by-one": FIRST_READ + faults(off_by_one=True) + save() + SAVE_ROUND + CLOSE,
    "replies-byte-by-byte": port(0) + CONNECT
    + (b"T" + b"a\x01N" * 8) * 9,
    "reply-split-across-ticks": port(0) + CONNECT + b"T" + b"a\x03N" + b"T" + b"a\x10N" + TICK_ANSWER * 8,
    "late-replies": port(0) + CONNECT + b"TTA" + b"TTA" + TICK_ANSWER * 7 + save() + CLOSE,
    "duplicated-replies": port(0) + CONNECT + b"T" + b"a\x30" + b"N"
    + data("0B40\r\n0B40\r\n") + TICK_ANSWER * 8,
    "reply-arrives-before-its-notice": port(0) + CONNECT + b"Ta\x40T" + b"a\x40T" * 8 + b"N",
    "extra-lines-while-idle": FIRST_READ + data("1A00\r\n") * 9 + data("NK\r\n") * 2,
    "line-without-lf": port(0) + CONNECT + b"T" + data("A" * 255, notice=False)
    + data("B" * 255, notice=False) + data("C" * 255) + data("\r\n") + TICK_ANSWER * 8,
    "control-and-8bit-bytes": port(0) + CONNECT + b"T"
    + data(b"\x00\x01!$*@PELLIX SIl\x7f\x80\xff 2000VA\r\n") + b"T"
    + data(b"\x1b0B\x0040\r\n") + TICK_ANSWER * 7,
    "empty-lines-and-nk": port(0) + CONNECT + b"T" + data("\r\n") + b"T" + data("NK\r\n")
    + b"T" + data("nk\r\n") + TICK_ANSWER * 6,
    "device-lost-mid-read": port(0) + CONNECT + TICK_ANSWER * 3 + b"L" + CLOSE + READ + CLOSE
    + CONNECT + TICK_ANSWER * 9,
    "device-lost-mid-save": FIRST_READ + save() + TICK_ANSWER * 4 + b"L" + CLOSE + save() + CLOSE,
    "device-lost-while-idle": FIRST_READ + b"L" + CLOSE + save() + CLOSE,
    "device-lost-in-report-box": faults(nk=True) + FIRST_READ + b"L" + CLOSE + CLOSE,
    "write-refused-mid-read": port(0) + CONNECT + TICK_ANSWER * 2 + b"W\x01T" + b"T" * 3 + CLOSE
    + b"W\x00" + CONNECT + TICK_ANSWER * 9,
    "write-refused-mid-save": FIRST_READ + save() + TICK_ANSWER * 5 + b"W\x01T" + CLOSE + b"W\x00"
    + CONNECT + TICK_ANSWER * 9,
    "connect-during-halt": faults(wrong_model=True) + port(0) + CONNECT + TICK_ANSWER + CLOSE
    + faults() + CONNECT + data("0B40\r\n") * 9,
    "silent-read-back": FIRST_READ + save() + TICK_ANSWER * 9 + faults(silent=True) + b"T" * 4,
    "window-closed-mid-read": port(0) + CONNECT + TICK_ANSWER * 4 + b"Q",
    "window-closed-mid-save": FIRST_READ + save() + TICK_ANSWER * 5 + b"Q",
}


# --- the codec readers ------------------------------------------------------

NUMBER_TEXTS = {
    "empty": "", "not-read": "Not read", "blank-95": " 95", "95-blank": "95 ",
    "12a": "12a", "007": "007", "dollar-1f": "$1F", "0x1f": "0x1F", "x-lower": "xff",
    "plus": "+7", "minus": "-7", "minus-zero": "-0", "sign-only": " -", "prefix-only": "0x",
    "dollar-only": "  $", "blanks-only": "   ", "tab": "\t5", "max": "2147483647",
    "min": "-2147483648", "past-max": "2147483648", "past-min": "-2147483649",
    "ten-digits": "9999999999", "hex-eight": "$FFFFFFFF", "hex-nine": "$123456789",
    "hex-leading-zeros": "0x000000000001", "sign-then-hex": "-$1F", "minus-digit-then-letter": "-5x",
}

HEX_WORDS = {
    "0898": "0898", "00ff": "00ff", "00FF": "00FF", "12345": "12345", "ABC": "ABC",
    "empty": "", "G1H2": "G1H2", "0x1F": "0x1F", "FFFF": "FFFF", "8bit": "\xff\x80Ab",
}


# --- the RFC 2217 client: a cut pattern byte, then what the server sends ----

IAC, SB, SE, WILL, WONT, DO, DONT = 255, 250, 240, 251, 252, 253, 254


def cmd(command, option):
    return bytes([IAC, command, option])


def answer(command, value):     # IAC SB 44 (command+100) value IAC SE, 0xFF doubled
    return bytes([IAC, SB, 44, command + 100]) + value.replace(b"\xff", b"\xff\xff") \
        + bytes([IAC, SE])


def confirm(baud=4800, data_bits=8, parity=1, stop_bits=1, flow=1):
    return cmd(DO, 44) + cmd(DO, 0) + cmd(WILL, 0) + cmd(WILL, 3) \
        + answer(1, baud.to_bytes(4, "big")) + answer(2, b(data_bits)) + answer(3, b(parity)) \
        + answer(4, b(stop_bits)) + answer(5, b(flow))


TELNET = {
    "agrees": b"\x00" + confirm(),
    "agrees-then-data": b"\x07" + confirm() + b"0B40\r\n" + b"A\xff\xffB",
    "refuses": b"\x01" + cmd(DONT, 44),
    "echo-storm": b"\x02" + confirm() + (cmd(DO, 1) + cmd(WILL, 1)) * 40,
    "toggle-storm": b"\x03" + confirm() + (cmd(WONT, 0) + cmd(WILL, 0)) * 40,
    "hardware-flow": b"\x04" + confirm(flow=3),
    "speed-kept": b"\x05" + confirm(baud=9600),
    "line-changed": b"\x06" + confirm() + b"R" + answer(1, (9600).to_bytes(4, "big")) + b"S",
    "modem-notices": b"\x08" + confirm() + bytes([IAC, SB, 44, 107, 0x30, IAC, SE])
    + answer(5, b(9)) + answer(5, b(12)),
    "escaped-value": b"\x09" + cmd(DO, 44) + answer(1, bytes([0, 0xFF, 0, 0xFF])),
    "command-inside-sub": b"\x0a" + bytes([IAC, SB, 44, 101, 0, IAC, WILL, 1]) + confirm(),
    "long-sub": b"\x0b" + bytes([IAC, SB, 44, 101]) + b"x" * 100 + bytes([IAC, SE]) + b"ok",
    "nop-and-ga": b"\x0c" + b"1" + bytes([IAC, 241]) + b"2" + bytes([IAC, 249]) + b"3",
}


# --- the profile reader: profiles as the program writes them, and a few it
# refuses --------------------------------------------------------------------

# What "read --format json" prints for the simulated UPS.
UNIT = {
    "fields": {
        "auto_test": "Enable",
        "backup_alarm": "Yes",
        "backup_sound_auto_silence": "Enable",
        "battery_shutdown_on_high_temperature": "Enable",
        "battery_shutdown_on_low_battery": "Enable",
        "battery_shutdown_on_overload": "Disable",
        "commercial_auto_resupply_after_overload": "Disable",
        "commercial_shutdown_on_overload": "Disable",
        "frequency_tolerance": 3,
        "intelligent_turn_on": "Enable",
        "low_battery_alarm": "Yes",
        "lower_limit": 173,
        "main_fail_alarm_delay": "Enable",
        "mute_alarm": "No",
        "overload_alarm": "Yes",
        "shutdown_delay": 120,
        "turn_on_delay": 90,
        "upper_limit": 288
    },
    "format": 1,
    "model": "PELLIX SIl 2000VA 230V",
    "registers": {
        "F%": "6",
        "R28": "1A00",
        "R31": "2409",
        "R34": "8D41",
        "R4": "06C2",
        "R42": "F05A",
        "R5": "0B40",
        "TD": "120"
    },
    "voltage": 230
}

# The same unit muted (R28=00FF) with no turn-on delay (R42=F000).
UNIT_MUTED = {
    "fields": {
        "auto_test": "Enable",
        "backup_alarm": "No",
        "backup_sound_auto_silence": "Enable",
        "battery_shutdown_on_high_temperature": "Enable",
        "battery_shutdown_on_low_battery": "Enable",
        "battery_shutdown_on_overload": "Disable",
        "commercial_auto_resupply_after_overload": "Disable",
        "commercial_shutdown_on_overload": "Disable",
        "frequency_tolerance": 3,
        "intelligent_turn_on": "Enable",
        "low_battery_alarm": "No",
        "lower_limit": 173,
        "main_fail_alarm_delay": "Enable",
        "mute_alarm": "Yes",
        "overload_alarm": "No",
        "shutdown_delay": 120,
        "turn_on_delay": 0,
        "upper_limit": 288
    },
    "format": 1,
    "model": "PELLIX SIl 2000VA 230V",
    "registers": {
        "F%": "6",
        "R28": "00FF",
        "R31": "2409",
        "R34": "8D41",
        "R4": "06C2",
        "R42": "F000",
        "R5": "0B40",
        "TD": "120"
    },
    "voltage": 230
}

# What "defaults --voltage 110 --format json" prints.
DEFAULTS_110 = {
    "fields": {
        "auto_test": "Disable",
        "backup_alarm": "Yes",
        "backup_sound_auto_silence": "Enable",
        "battery_shutdown_on_high_temperature": None,
        "battery_shutdown_on_low_battery": None,
        "battery_shutdown_on_overload": None,
        "commercial_auto_resupply_after_overload": None,
        "commercial_shutdown_on_overload": None,
        "frequency_tolerance": 3,
        "intelligent_turn_on": None,
        "low_battery_alarm": "Yes",
        "lower_limit": 88,
        "main_fail_alarm_delay": "Disable",
        "mute_alarm": "No",
        "overload_alarm": "Yes",
        "shutdown_delay": 2,
        "turn_on_delay": None,
        "upper_limit": 136
    },
    "format": 1,
    "model": None,
    "registers": None,
    "voltage": 110
}


def profile_text(profile):
    return json.dumps(profile, indent=4, sort_keys=True) + "\n"


def with_fields(profile, **fields):
    out = json.loads(json.dumps(profile))
    out["fields"].update(fields)
    return out


PROFILES = {
    "unit-230": profile_text(UNIT),
    "unit-muted": profile_text(UNIT_MUTED),
    "defaults-110": profile_text(DEFAULTS_110),
    "unit-compact": json.dumps(UNIT, separators=(",", ":")),
    "all-null-no-format": json.dumps(
        {"model": None, "voltage": 230, "registers": None,
         "fields": dict((name, None) for name in UNIT["fields"])}),
    "changed-any-case": profile_text(with_fields(UNIT, upper_limit=270, auto_test="disable",
                                                 turn_on_delay=100, lower_limit=None)),
    "too-large": profile_text(with_fields(UNIT, shutdown_delay=4242)).replace(
        "4242", "99999999999999999999"),
    "exponent": profile_text(with_fields(UNIT, shutdown_delay=4242)).replace("4242", "6.0e1"),
    "model-twice": profile_text(UNIT)[:-2] + ',\n    "model": null\n}\n',
    "other-format": profile_text(dict(UNIT, format=2)),
    "not-json": '{"model": ',
    # A format that is an object whose key holds DEL, which JSON leaves as
    # it is: shown escaped in the message like every other key.
    "format-object-with-del": '{"format": {"a\x7fb": null}, "model": null}',
}


def write(target, seeds):
    folder = HERE / "corpus" / target
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    for name, content in seeds.items():
        if isinstance(content, str):
            content = content.encode("latin-1")
        (folder / name).write_bytes(content)


if __name__ == "__main__":
    write("link", LINK)
    write("numbertext", NUMBER_TEXTS)
    write("hexword", HEX_WORDS)
    write("telnet", TELNET)
    write("profile", PROFILES)
