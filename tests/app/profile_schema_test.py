# SPDX-License-Identifier: GPL-3.0-or-later
"""The profile format's JSON Schema against the program: every profile
pellix-config writes (read from simulated units, the factory defaults of
each voltage) validates; profiles the program refuses for their shape are
refused by the schema too; the schema names the fields and choices the
program lists with "fields --format json"; and the "format" key is written,
may be left out, and refuses another version.

Runs with python3 and Debian's python3-jsonschema; skipped (77) without
it, except under CI=true."""

import copy
import json
import os
import subprocess
import sys
import tempfile
import time
import unittest

try:
    import jsonschema
except ImportError:
    if os.environ.get("CI") == "true":
        print("FAIL: no python3-jsonschema (scripts/install-deps.sh --test installs it)")
        sys.exit(1)
    print("no python3-jsonschema: skipped (scripts/install-deps.sh --test installs it)")
    sys.exit(77)

CONFIG = os.environ["PELLIX_CONFIG"]
SIM = os.environ["PELLIX_UPS_SIM"]
SCHEMA_FILE = os.environ["PELLIX_PROFILE_SCHEMA"]
MISSING_PORT = "/nonexistent/pellix-schema-test"


def run(*args, stdin=None):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    return subprocess.run([CONFIG, *args], input=stdin, capture_output=True, text=True,
                          timeout=60, env=env)


class Sim:
    def __init__(self, *options):
        self.proc = subprocess.Popen([SIM, *options], stdout=subprocess.PIPE,
                                     stdin=subprocess.DEVNULL, text=True)
        self.device = self.proc.stdout.readline().strip()

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)
        self.proc.stdout.close()


with open(SCHEMA_FILE) as f:
    SCHEMA = json.load(f)
VALIDATOR = jsonschema.Draft202012Validator(SCHEMA)


def errors(profile):
    return [e.message for e in VALIDATOR.iter_errors(profile)]


class WrittenProfiles(unittest.TestCase):
    def written(self):
        """(name, profile) for each way the program writes one."""
        out = []
        for volts in (100, 110, 220, 230, 240):
            done = run("defaults", "--voltage", str(volts), "--format", "json")
            self.assertEqual(done.returncode, 0, done.stderr)
            out.append(("defaults %d" % volts, json.loads(done.stdout)))
        for name, options, sets in (
            ("a unit as read", (), ()),
            ("8-bit bytes around the replies", ("--garble",), ()),
            ("a muted unit", (), ("mute_alarm=Yes",)),
        ):
            sim = Sim(*options)
            try:
                for field in sets:
                    done = run("save", "--port", sim.device, "--voltage", "230", "--set", field)
                    self.assertEqual(done.returncode, 0, done.stderr)
                done = run("read", "--port", sim.device, "--voltage", "230", "--format", "json")
                self.assertEqual(done.returncode, 0, done.stderr)
                out.append((name, json.loads(done.stdout)))
            finally:
                sim.stop()
        return out

    def test_every_profile_written_validates_and_is_format_1(self):
        for name, profile in self.written():
            with self.subTest(name):
                self.assertEqual(errors(profile), [])
                self.assertEqual(profile["format"], 1)
                # What the program writes it reads back.
                done = run("apply", "--dry-run", "--port", MISSING_PORT, "-",
                           stdin=json.dumps(profile))
                self.assertNotIn("refused", done.stderr)
                self.assertIn("Cannot initialize COM port", done.stderr)


def defaults():
    return json.loads(run("defaults", "--voltage", "230", "--format", "json").stdout)


class RefusedProfiles(unittest.TestCase):
    def test_shapes_the_program_refuses_the_schema_refuses(self):
        def edit(change):
            profile = defaults()
            change(profile)
            return profile

        cases = [
            ("an unknown key", lambda p: p.update(comment="x"), "comment: unknown key"),
            ("an unknown field", lambda p: p["fields"].update(upper_limt=264),
             "fields.upper_limt: unknown key"),
            ("a missing field", lambda p: p["fields"].pop("auto_test"),
             "fields.auto_test: missing"),
            ("a missing key", lambda p: p.pop("registers"), "registers: missing"),
            ("a number as text", lambda p: p["fields"].update(shutdown_delay="60"),
             "expected a whole number"),
            ("a fraction", lambda p: p["fields"].update(shutdown_delay=60.5),
             "expected a whole number"),
            ("no such choice", lambda p: p["fields"].update(auto_test="on"), "is not one of"),
            ("a tolerance out of its choices", lambda p: p["fields"].update(frequency_tolerance=11),
             "is not one of the choices 1 to 10"),
            ("another voltage", lambda p: p.update(voltage=231), "voltage: expected one of"),
            ("not a Pellix identification", lambda p: p.update(model="PELLIX SIL 2000VA"),
             "10th character"),
            ("characters no unit sends", lambda p: p.update(model="PELLIX SIl \u20ac"),
             "model: holds characters"),
            ("an unknown register", lambda p: p.update(registers={"R6": "0000"}),
             "registers.R6: unknown key"),
            ("another format", lambda p: p.update(format=2), "format: 2 is not"),
            ("a format as text", lambda p: p.update(format="1"), 'format: "1" is not'),
        ]
        for name, change, message in cases:
            with self.subTest(name):
                profile = edit(change)
                self.assertNotEqual(errors(profile), [], "the schema takes it")
                done = run("apply", "--port", MISSING_PORT, "-", stdin=json.dumps(profile))
                self.assertEqual(done.returncode, 1)
                self.assertIn(message, done.stderr)
                self.assertNotIn("Cannot initialize COM port", done.stderr)

    def test_another_format_is_refused_alone(self):
        profile = defaults()
        profile.update(format=2, comment="a key of format 2")
        done = run("apply", "--port", MISSING_PORT, "-", stdin=json.dumps(profile))
        self.assertEqual(done.returncode, 1)
        self.assertIn("reads format 1", done.stderr)
        self.assertNotIn("comment", done.stderr)

    def test_without_format_is_format_1(self):
        profile = defaults()
        del profile["format"]
        self.assertEqual(errors(profile), [])
        done = run("apply", "--port", MISSING_PORT, "-", stdin=json.dumps(profile))
        self.assertIn("Cannot initialize COM port", done.stderr)


class SchemaAndProgramAgree(unittest.TestCase):
    def test_fields_and_choices(self):
        done = run("fields", "--format", "json")
        self.assertEqual(done.returncode, 0, done.stderr)
        listed = json.loads(done.stdout)["fields"]
        properties = SCHEMA["properties"]["fields"]["properties"]
        self.assertEqual(list(properties), [f["name"] for f in listed])
        self.assertEqual(SCHEMA["properties"]["fields"]["required"], [f["name"] for f in listed])
        for field in listed:
            with self.subTest(field["name"]):
                target = properties[field["name"]]["$ref"].split("/")[-1]
                definition = SCHEMA["$defs"][target]
                if field["kind"] == "choice":
                    self.assertEqual(definition.get("enum"), field["choices"] + [None])
                else:
                    self.assertIn("integer", json.dumps(definition))
                    if field["name"] == "frequency_tolerance":
                        integer = definition["oneOf"][1]
                        self.assertEqual((integer["minimum"], integer["maximum"]),
                                         (field["range"]["min"], field["range"]["max"]))


if __name__ == "__main__":
    unittest.main()
