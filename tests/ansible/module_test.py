# SPDX-License-Identifier: GPL-3.0-or-later
"""The modules pellix.ups.config and pellix.ups.config_info run as Ansible
runs them (a process given its arguments in a file), against a stand-in
program that records what it was given and answers as told: the argument
list they build, what they refuse before running anything, and how exit
codes and reports become results.

Run with the Python that ansible-playbook uses (it imports ansible)."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
COLLECTION = os.environ.get("PELLIX_ANSIBLE_COLLECTION") or os.path.join(
    HERE, "..", "..", "contrib", "ansible", "ansible_collections", "pellix", "ups")
MODULE = os.path.join(COLLECTION, "plugins", "modules", "config.py")
INFO_MODULE = os.path.join(COLLECTION, "plugins", "modules", "config_info.py")
# The folder that holds ansible_collections/, where the modules' imports of
# the collection's module_utils are found (Ansible ships them with the module).
COLLECTIONS_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(COLLECTION))))
STUB = os.path.join(HERE, "stub-pellix-config")
PORT = "/dev/pts/nonexistent-ups"


def report(changed, diff=(), commands=(), dry_run=False, verified=None):
    return json.dumps(
        {
            "changed": changed,
            "dry_run": dry_run,
            "verified": (changed and not dry_run) if verified is None else verified,
            "diff": list(diff),
            "commands": list(commands),
        }
    )


# A profile as "read --format json" prints it: a unit without outlet
# management, so its outlet settings are null.
PROFILE = {
    "format": 1,
    "model": "PELLIX SIl 2000VA 230V",
    "voltage": 230,
    "fields": {"upper_limit": 264, "lower_limit": 184, "shutdown_delay": 120,
               "auto_test": "Enable", "mute_alarm": "No", "turn_on_delay": None},
    "registers": {"R5": "0A50", "R4": "0730"},
}


class ModuleRun(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        self.stub_dir = os.path.join(self.dir, "stub")
        os.mkdir(self.stub_dir)

    def tearDown(self):
        self.tmp.cleanup()

    def run_module(self, args, rc=0, stdout=None, stderr="", check=False, diff=False, path=None,
                   help_text="", module=MODULE):
        """Runs the module; returns (result, the program's argv after its
        name or None when it did not run, its standard input). `help_text`
        is what the program answers to "save --help"."""
        for name, text in (("rc", str(rc)), ("stdout", stdout or ""), ("stderr", stderr),
                           ("help", help_text)):
            with open(os.path.join(self.stub_dir, name), "w") as f:
                f.write(text)
        module_args = dict(args)
        module_args.setdefault("port", PORT)
        if path is None:
            module_args.setdefault("executable", STUB)
        module_args.update(
            _ansible_check_mode=check, _ansible_diff=diff, _ansible_remote_tmp=self.dir
        )
        args_file = os.path.join(self.dir, "args.json")
        with open(args_file, "w") as f:
            json.dump({"ANSIBLE_MODULE_ARGS": module_args}, f)
        env = {
            "PATH": path if path is not None else "/usr/bin:/bin",
            "HOME": self.dir,
            "PELLIX_STUB_DIR": self.stub_dir,
            "PYTHONPATH": COLLECTIONS_ROOT,
            # Nothing written into the collection's source tree.
            "PYTHONDONTWRITEBYTECODE": "1",
        }
        done = subprocess.run(
            [sys.executable, module, args_file],
            env=env,
            cwd=self.dir,
            stdin=subprocess.DEVNULL,
            capture_output=True,
            text=True,
            timeout=60,
        )
        try:
            result = json.loads(done.stdout)
        except ValueError:
            self.fail("the module printed no JSON: %r %r" % (done.stdout, done.stderr))
        self.assertEqual(done.returncode, 1 if result.get("failed") else 0, result)
        if not result.get("failed"):
            # Ansible fails a task whose result has a non-zero "rc".
            self.assertEqual(result.get("rc", 0), 0, result)
        argv_file = os.path.join(self.stub_dir, "argv")
        if not os.path.exists(argv_file):
            return result, None, None
        with open(argv_file) as f:
            argv = f.read().split("\0")[:-1]
        os.remove(argv_file)
        with open(os.path.join(self.stub_dir, "stdin")) as f:
            stdin = f.read()
        return result, argv, stdin

    def calls(self):
        """The commands the program was run with since the last look, in order."""
        calls_file = os.path.join(self.stub_dir, "calls")
        if not os.path.exists(calls_file):
            return []
        with open(calls_file) as f:
            calls = f.read().splitlines()
        os.remove(calls_file)
        return calls


class Arguments(ModuleRun):
    def test_argument_lists(self):
        hostile = "; touch %s/shell-ran $(touch %s/shell-ran) `id`" % (self.dir, self.dir)
        cases = [
            (
                "settings, in name order",
                {"voltage": 230, "settings": {"upper_limit": 250, "auto_test": "Enable"}},
                False,
                ["save", "--port", PORT, "--voltage", "230", "--set", "auto_test=Enable",
                 "--set", "upper_limit=250", "--detailed-exitcodes", "--format", "json"],
            ),
            (
                "check mode and out-of-range values allowed",
                {"voltage": 120, "settings": {"lower_limit": 80}, "allow_out_of_range": True},
                True,
                ["save", "--port", PORT, "--voltage", "120", "--set", "lower_limit=80",
                 "--allow-out-of-range", "--dry-run", "--detailed-exitcodes", "--format", "json"],
            ),
            (
                "settings with the voltage the unit names",
                {"settings": {"shutdown_delay": 60}},
                False,
                ["save", "--port", PORT, "--set", "shutdown_delay=60", "--detailed-exitcodes",
                 "--format", "json"],
            ),
            (
                "a CA file for a TLS port",
                {"voltage": 230, "settings": {"auto_test": "Enable"}, "tls_ca": "/etc/ups-ca.pem"},
                False,
                ["save", "--port", PORT, "--tls-ca", "/etc/ups-ca.pem", "--voltage", "230",
                 "--set", "auto_test=Enable", "--detailed-exitcodes", "--format", "json"],
            ),
            (
                "a value no shell sees",
                {"voltage": 230, "settings": {"mute_alarm": hostile}},
                False,
                ["save", "--port", PORT, "--voltage", "230", "--set", "mute_alarm=" + hostile,
                 "--detailed-exitcodes", "--format", "json"],
            ),
            (
                "a profile by path, with every option",
                {"profile": "/etc/ups.json", "voltage": 230, "any_model": True,
                 "allow_out_of_range": True},
                True,
                ["apply", "--port", PORT, "--voltage", "230", "--any-model",
                 "--allow-out-of-range", "--dry-run", "--detailed-exitcodes", "--format", "json",
                 "/etc/ups.json"],
            ),
            (
                # "-" would make the program read its standard input, and a
                # name like "--any-model" would be an option.
                "profile names that look like something else are files",
                {"profile": "-"},
                False,
                ["apply", "--port", PORT, "--detailed-exitcodes", "--format", "json",
                 os.path.join(self.dir, "-")],
            ),
            (
                "",
                {"profile": "--any-model"},
                False,
                ["apply", "--port", PORT, "--detailed-exitcodes", "--format", "json",
                 os.path.join(self.dir, "--any-model")],
            ),
        ]
        for name, args, check, expected in cases:
            with self.subTest(name or args):
                result, argv, _ = self.run_module(args, rc=0, stdout=report(False), check=check)
                self.assertFalse(result.get("failed"), result)
                self.assertEqual(argv, expected)
                self.assertEqual(result["cmd"], [STUB] + expected)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "shell-ran")))

    def test_profile_content_goes_to_standard_input(self):
        profile = {"model": "PELLIX SIl 2000VA 230V", "voltage": 230,
                   "fields": {"upper_limit": 264}, "registers": None}
        for name, content in (("an object", profile), ("its JSON text", json.dumps(profile))):
            with self.subTest(name):
                _, argv, stdin = self.run_module(
                    {"profile_content": content}, rc=0, stdout=report(False)
                )
                self.assertEqual(argv, ["apply", "--port", PORT, "--detailed-exitcodes", "--format",
                                       "json", "-"])
                self.assertEqual(json.loads(stdin), profile)

    def test_found_on_path_by_default(self):
        bin_dir = os.path.join(self.dir, "bin")
        os.mkdir(bin_dir)
        os.symlink(STUB, os.path.join(bin_dir, "pellix-config"))
        cases = ((MODULE, {"profile": "/p.json"}, report(False), "apply"),
                 (INFO_MODULE, {}, json.dumps(PROFILE), "read"))
        for module, args, stdout, command in cases:
            with self.subTest(os.path.basename(module)):
                result, argv, _ = self.run_module(
                    args, stdout=stdout, path=bin_dir + ":/usr/bin:/bin", module=module
                )
                self.assertEqual(result["cmd"][0], os.path.join(bin_dir, "pellix-config"))
                self.assertEqual(argv[0], command)

                result, argv, _ = self.run_module(args, path=os.path.join(self.dir, "empty"),
                                                  module=module)
                self.assertTrue(result.get("failed"))
                self.assertIn("pellix-config", result["msg"])
                self.assertIsNone(argv)

    def test_backup_as_the_program_offers_it(self):
        # A program with backups makes one unless told not to; one without
        # makes none, and a backup asked of it is refused before it runs.
        with_backups = "  --backup FILE   ...\n  --no-backup     ...\n"
        kept = "/var/lib/state/pellix-config/backups/unit.json"
        cases = [
            # name, help text, backup, report's backup, (--no-backup passed,
            # failed, backup_file)
            ("older program, no backup wanted", "", False, None, (False, False, None)),
            ("older program, a backup wanted", "", True, None, (None, True, None)),
            ("no backup wanted", with_backups, False, None, (True, False, None)),
            ("a backup wanted", with_backups, True, kept, (False, False, kept)),
            ("a backup as an object", with_backups, True, {"path": kept},
             (False, False, kept)),
        ]
        for name, help_text, backup, reported, (no_backup, failed, backup_file) in cases:
            with self.subTest(name):
                out = json.loads(report(True, [{"field": "upper_limit", "before": 264,
                                                "after": 250}]))
                if reported is not None:
                    out["backup"] = reported
                result, argv, _ = self.run_module(
                    {"profile": "/p.json", "backup": backup}, rc=2, stdout=json.dumps(out),
                    help_text=help_text)
                self.assertEqual(bool(result.get("failed")), failed, result)
                if failed:
                    self.assertIn("makes no backups", result["msg"])
                    self.assertIsNone(argv, "the program ran")
                    continue
                self.assertEqual("--no-backup" in argv, no_backup, argv)
                self.assertEqual(result.get("backup_file"), backup_file, result)

    def test_a_backup_that_failed_is_no_backup_file(self):
        # The program names a backup only once it is whole on the disk; a
        # failed one is null in the report, and the task names no file.
        with_backups = "  --backup FILE   ...\n  --no-backup     ...\n"
        out = json.loads(report(False, [{"field": "upper_limit", "before": 264, "after": 250}]))
        out["backup"] = None
        out["error"] = ("cannot write the backup /root/.local/state/pellix-config/backups/"
                        "20261216T101500Z-ttyUSB0.json: No space left on device; nothing was "
                        "sent (--no-backup saves without one)")
        result, argv, _ = self.run_module(
            {"profile": "/p.json", "backup": True}, rc=1, stdout=json.dumps(out),
            stderr="pellix-config: " + out["error"] + "\n", help_text=with_backups)
        self.assertTrue(result.get("failed"), result)
        self.assertFalse(result["changed"], result)
        self.assertNotIn("backup_file", result)
        self.assertIn("No space left on device", result["msg"])
        self.assertNotIn("--no-backup", argv)

    def test_features_file_spares_a_start(self):
        # An installed program lists what it does in
        # PREFIX/share/pellix-config/features, found from the program's
        # resolved path; then the program starts once per unit (here an apply) and the file,
        # not its help, says whether it makes backups. Without the file the
        # program is asked with "save --help" first, as before.
        with_backups = "  --backup FILE   ...\n  --no-backup     ...\n"
        listed = "# what it does\n\n  save-backup  \nprobe\n"
        cases = [
            # name, features (None: no file, "/": a folder), run through a
            # link, backup, help text, (calls, --no-backup passed, failed)
            ("listed, no backup wanted", listed, False, False, "",
             (["apply"], True, False)),
            ("listed, a backup wanted", listed, False, True, "", (["apply"], False, False)),
            ("listed, run through a link", listed, True, False, "", (["apply"], True, False)),
            ("not listed, a backup wanted", "probe\n", False, True, with_backups,
             ([], None, True)),
            ("not listed, no backup wanted", "probe\n", False, False, with_backups,
             (["apply"], False, False)),
            ("no features file", None, False, False, with_backups,
             (["save", "apply"], True, False)),
            ("a folder where the file would be", "/", True, False, with_backups,
             (["save", "apply"], True, False)),
        ]
        for index, (name, features, link, backup, help_text, expected) in enumerate(cases):
            calls, no_backup, failed = expected
            with self.subTest(name):
                prefix = os.path.join(self.dir, "prefix%d" % index)
                os.makedirs(os.path.join(prefix, "bin"))
                os.makedirs(os.path.join(prefix, "share", "pellix-config"))
                program = os.path.join(prefix, "bin", "pellix-config")
                shutil.copy(STUB, program)
                os.chmod(program, 0o755)
                where = os.path.join(prefix, "share", "pellix-config", "features")
                if features == "/":
                    os.mkdir(where)
                elif features is not None:
                    with open(where, "w") as f:
                        f.write(features)
                if link:
                    links = os.path.join(self.dir, "links%d" % index)
                    os.mkdir(links)
                    os.symlink(program, os.path.join(links, "pellix-config"))
                    program = os.path.join(links, "pellix-config")
                result, argv, _ = self.run_module(
                    {"profile": "/p.json", "backup": backup, "executable": program}, rc=2,
                    stdout=report(True, [{"field": "upper_limit", "before": 264, "after": 250}]),
                    help_text=help_text)
                self.assertEqual(self.calls(), calls)
                self.assertEqual(bool(result.get("failed")), failed, result)
                if failed:
                    self.assertIn("makes no backups", result["msg"])
                    self.assertIsNone(argv, "the program ran")
                    continue
                self.assertEqual("--no-backup" in argv, no_backup, argv)
                self.assertEqual(result["cmd"][0], program)

    def test_refused_before_anything_runs(self):
        cases = [
            ("unquoted Yes in YAML", {"voltage": 230, "settings": {"mute_alarm": True}},
             "settings.mute_alarm: a boolean"),
            ("a field with no value", {"voltage": 230, "settings": {"turn_on_delay": None}},
             "settings.turn_on_delay"),
            ("a list as a value", {"voltage": 230, "settings": {"upper_limit": [250]}},
             "settings.upper_limit"),
            ("more than a field name", {"voltage": 230, "settings": {"upper_limit=250,x": 1}},
             "is not a field name"),
            ("an option as a field name", {"voltage": 230, "settings": {"--dry-run": 1}},
             "is not a field name"),
            ("no fields", {"voltage": 230, "settings": {}}, "name at least one field"),
            ("any_model with settings",
             {"voltage": 230, "settings": {"upper_limit": 250}, "any_model": True},
             "any_model applies to a profile"),
            ("settings and a profile", {"voltage": 230, "settings": {"upper_limit": 250},
                                        "profile": "/p.json"}, "mutually exclusive"),
            ("neither", {"voltage": 230}, "one of the following is required"),
            ("an empty profile_content", {"profile_content": ""}, "profile_content"),
        ]
        for name, args, message in cases:
            with self.subTest(name):
                result, argv, _ = self.run_module(args, rc=2, stdout=report(True))
                self.assertTrue(result.get("failed"), result)
                self.assertIn(message, result["msg"])
                self.assertIsNone(argv, "the program ran")


class Results(ModuleRun):
    CHANGE = {"field": "upper_limit", "before": 264, "after": 250}

    def test_exit_codes_and_reports(self):
        nk = "pellix-config: the UPS answered \"NK\" to R5\npellix-config: nothing was written\n"
        mismatch = "pellix-config: the UPS did not keep upper_limit (wrote 250, read 251)\n"
        cases = [
            # name, rc, stdout, stderr, (failed, changed, msg or None)
            ("nothing to change", 0, report(False), "", (False, False, None)),
            ("changed and verified", 2, report(True, [self.CHANGE], ["R5=09C4"]), "",
             (False, True, None)),
            ("refused or silent unit: the program's message", 1, "", nk,
             (True, False, nk.strip())),
            # The values went out but the unit did not keep them: the unit
            # has changed all the same.
            ("failed after writing", 1,
             json.dumps(dict(json.loads(report(True, [self.CHANGE], ["R5=09C4"], verified=False)),
                             error="verification")), mismatch,
             (True, True, mismatch.strip())),
            ("failed without a word", 1, "", "", (True, False, "gave no reason")),
            ("crashed", 139, "", "Segmentation fault\n", (True, False, "exit code 139")),
            ("no report", 0, "upper_limit: 264 -> 250\n", "", (True, False, "no JSON report")),
            ("exit code and report disagree", 2, report(False), "",
             (True, False, "reported changed=false")),
            ("", 0, report(True), "", (True, False, "reported changed=true")),
            # Stopped by a signal after set commands went out: failed, and
            # the unit may hold what went out.
            ("interrupted during the save", 130,
             json.dumps(dict(json.loads(report(True, [self.CHANGE], ["R5=09C4"], verified=False)),
                             error="SIGINT received during the save.")),
             "pellix-config: SIGINT received during the save.\n",
             (True, True, "exit code 130")),
            # Whatever the program's words hold, the message carries no raw
            # control character and no line break but the program's own.
            ("control characters in the words", 1, "",
             "pellix-config: x\x1b[2J\x07\r\npellix-config: forged\n",
             (True, False, "x\\x1B[2J\\x07\\x0D")),
        ]
        for name, rc, stdout, stderr, (failed, changed, msg) in cases:
            with self.subTest(name or rc):
                result, _, _ = self.run_module(
                    {"profile": "/p.json"}, rc=rc, stdout=stdout, stderr=stderr
                )
                self.assertEqual(bool(result.get("failed")), failed, result)
                self.assertEqual(result["changed"], changed, result)
                if msg is not None:
                    self.assertIn(msg, result["msg"])
                    self.assertFalse(
                        [c for c in result["msg"] if ord(c) < 0x20 and c != "\n"], result["msg"]
                    )
                if failed:
                    self.assertEqual(result["rc"], rc)

    def test_check_mode_diff(self):
        out = report(True, [self.CHANGE, {"field": "auto_test", "before": "Disable",
                                          "after": "Enable"}], ["R5=09C4", "R31=1A00"],
                     dry_run=True)
        result, argv, _ = self.run_module(
            {"voltage": 230, "settings": {"upper_limit": 250, "auto_test": "enable"}},
            rc=2, stdout=out, check=True, diff=True,
        )
        self.assertIn("--dry-run", argv)
        self.assertTrue(result["changed"])
        self.assertTrue(result["dry_run"])
        self.assertFalse(result["verified"])
        self.assertEqual(result["commands"], ["R5=09C4", "R31=1A00"])
        self.assertEqual(result["diff"]["before"], {"upper_limit": 264, "auto_test": "Disable"})
        self.assertEqual(result["diff"]["after"], {"upper_limit": 250, "auto_test": "Enable"})
        self.assertIn(PORT, result["diff"]["before_header"])
        self.assertIn("would be written", result["diff"]["after_header"])

        # Without diff mode there is no diff to show; the changes are still there.
        result, _, _ = self.run_module({"profile": "/p.json"}, rc=2,
                                       stdout=report(True, [self.CHANGE]))
        self.assertNotIn("diff", result)
        self.assertEqual(result["changes"], [self.CHANGE])


class Info(ModuleRun):
    """pellix.ups.config_info: one read, in check mode too, and never
    anything that writes."""

    def run_info(self, args, rc=0, stdout=None, stderr="", check=False):
        result, argv, stdin = self.run_module(args, rc=rc, stdout=stdout, stderr=stderr,
                                              check=check, module=INFO_MODULE)
        # One run of the program, a read: no save, no apply, not even the
        # "save --help" that config asks.
        self.assertEqual(self.calls(), ["read"] if argv is not None else [])
        self.assertFalse(result.get("changed", False), result)
        return result, argv, stdin

    def test_reads_with_the_options_given_in_check_mode_too(self):
        hostile = "rfc2217://ups.invalid:7001; touch %s/shell-ran $(touch %s/shell-ran)" % (
            self.dir, self.dir)
        cases = [
            ("the voltage given", {"voltage": 230},
             ["read", "--port", PORT, "--voltage", "230", "--format", "json"]),
            # The program takes the nominal voltage from the unit's identification.
            ("the voltage left to the unit", {},
             ["read", "--port", PORT, "--format", "json"]),
            ("a CA file for a TLS port", {"tls_ca": "/etc/ups-ca.pem", "voltage": 120},
             ["read", "--port", PORT, "--tls-ca", "/etc/ups-ca.pem", "--voltage", "120",
              "--format", "json"]),
            ("a port no shell sees", {"port": hostile},
             ["read", "--port", hostile, "--format", "json"]),
        ]
        for name, args, expected in cases:
            for check in (False, True):
                with self.subTest(name, check=check):
                    result, argv, _ = self.run_info(args, stdout=json.dumps(PROFILE), check=check)
                    self.assertFalse(result.get("failed"), result)
                    self.assertEqual(argv, expected)
                    self.assertEqual(result["cmd"], [STUB] + expected)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "shell-ran")))

    def test_returns_the_profile_as_read(self):
        result, _, _ = self.run_info({}, stdout=json.dumps(PROFILE) + "\n",
                                     stderr="pellix-config: R42: no outlet management\n")
        self.assertFalse(result.get("failed"), result)
        self.assertEqual(result["profile"], PROFILE)
        self.assertEqual(result["model"], PROFILE["model"])
        self.assertEqual(result["voltage"], 230)
        self.assertEqual(result["fields"], PROFILE["fields"])
        self.assertIsNone(result["fields"]["turn_on_delay"])
        self.assertEqual(result["stderr"], "pellix-config: R42: no outlet management\n")
        self.assertNotIn("rc", result)

    def test_a_unit_that_cannot_be_read_fails_the_task(self):
        busy = "pellix-config: /dev/pts/7 is in use by process 4242 (LCK..pts_7)\n"
        silent = "pellix-config: Communication error !\n"
        partial = dict(PROFILE, error="Communication error !")
        cases = [
            # name, rc, stdout, stderr, message
            ("a port in use: the program's message", 1, "", busy, busy.strip()),
            ("a silent unit, with what was read on standard output", 1, json.dumps(partial),
             silent, silent.strip()),
            ("failed without a word", 1, "", "", "gave no reason"),
            ("a program that wants the voltage", 64, "",
             "pellix-config: read needs --voltage VOLTS\n",
             "exit code 64: pellix-config: read needs --voltage VOLTS"),
            ("stopped by a signal", 143, "", "pellix-config: SIGTERM received\n",
             "exit code 143"),
            ("no JSON", 0, "upper_limit: 264 V\n", "", "printed no profile"),
            ("JSON that is no profile", 0, json.dumps([PROFILE]), "", "printed no profile"),
            ("", 0, json.dumps({"model": "PELLIX", "voltage": 230}), "", "printed no profile"),
            ("control characters in the words", 1, "",
             "pellix-config: x\x1b[2J\x07\r\npellix-config: forged\n", "x\\x1B[2J\\x07\\x0D"),
        ]
        for name, rc, stdout, stderr, message in cases:
            for check in (False, True):
                with self.subTest(name or stdout, check=check):
                    result, _, _ = self.run_info({}, rc=rc, stdout=stdout, stderr=stderr,
                                                 check=check)
                    self.assertTrue(result.get("failed"), result)
                    self.assertIn(message, result["msg"])
                    self.assertFalse(
                        [c for c in result["msg"] if ord(c) < 0x20 and c != "\n"], result["msg"]
                    )
                    self.assertEqual(result["rc"], rc)
                    self.assertNotIn("profile", result)

    def test_refused_before_anything_runs(self):
        cases = [
            ("no port", {"port": ""}, "port"),
            ("a voltage that is no number", {"voltage": "two hundred"}, "voltage"),
            ("an option of config", {"settings": {"upper_limit": 250}}, "settings"),
        ]
        for name, args, message in cases:
            with self.subTest(name):
                result, argv, _ = self.run_info(args, stdout=json.dumps(PROFILE))
                self.assertTrue(result.get("failed"), result)
                self.assertIn(message, result["msg"])
                self.assertIsNone(argv, "the program ran")


class Documentation(unittest.TestCase):
    """What ansible-doc shows is what each module takes."""

    def test_options_and_examples_match_the_arguments(self):
        import importlib.util

        import yaml

        sys.path.insert(0, COLLECTIONS_ROOT)
        self.addCleanup(sys.path.remove, COLLECTIONS_ROOT)
        # Nothing written into the collection's source tree.
        self.addCleanup(setattr, sys, "dont_write_bytecode", sys.dont_write_bytecode)
        sys.dont_write_bytecode = True
        for path, name, returned_key in ((MODULE, "pellix.ups.config", "backup_file"),
                                         (INFO_MODULE, "pellix.ups.config_info", "profile")):
            with self.subTest(name):
                found = importlib.util.spec_from_file_location(name.replace(".", "_"), path)
                module = importlib.util.module_from_spec(found)
                found.loader.exec_module(module)
                self.check_documentation(module, name)
                self.assertIn(returned_key, yaml.safe_load(module.RETURN))

    def check_documentation(self, module, name):
        import yaml

        documented = yaml.safe_load(module.DOCUMENTATION)["options"]
        self.assertEqual(sorted(documented), sorted(module.ARGUMENT_SPEC))
        for option_name, option in documented.items():
            with self.subTest(option_name):
                arg = module.ARGUMENT_SPEC[option_name]
                for key, unset in (("type", "str"), ("required", False), ("default", None),
                                   ("choices", None), ("elements", None)):
                    self.assertEqual(option.get(key, unset), arg.get(key, unset), key)
        used = 0
        for example in yaml.safe_load(module.EXAMPLES):
            if name not in example:
                continue
            used += 1
            with self.subTest(example["name"]):
                self.assertLessEqual(set(example[name]), set(module.ARGUMENT_SPEC))
        self.assertGreater(used, 0, "no example uses the module by its full name")


if __name__ == "__main__":
    unittest.main()
