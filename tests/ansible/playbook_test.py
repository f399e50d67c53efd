# SPDX-License-Identifier: GPL-3.0-or-later
"""ansible-playbook with the modules of pellix.ups (the collection built and
installed with ansible-galaxy, offline), the built pellix-config and
pellix-ups-sim units on pseudo-terminals: check mode shows the difference
and writes nothing, the first run changes and the second does not, a unit
that refuses or stays silent fails the task with the program's own message,
and an inventory run gathers every unit's settings into profile files with
config_info (sending the units only queries) before a second play applies
one of them to all units with config.

Everything Ansible writes goes to a temporary folder (HOME too); the display
variables are removed, as on a server."""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

CONFIG = os.environ["PELLIX_CONFIG"]
SIM = os.environ["PELLIX_UPS_SIM"]
COLLECTION = os.environ["PELLIX_ANSIBLE_COLLECTION"]
# The features file the package installs beside the program.
FEATURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "qt",
                        "cli", "features")
VOLTAGE = 230
# What a read sends: the identification and the eight register queries.
READ_QUERIES = ("V?", "R5", "R4", "TD", "F%", "R31", "R28", "R34", "R42")
# Choices to flip, so a change never depends on the simulator's canned values.
OTHER_CHOICE = {"Enable": "Disable", "Disable": "Enable", "Yes": "No", "No": "Yes"}


class Sim:
    """pellix-ups-sim as a process: its device and the command lines it logged."""

    def __init__(self, *options):
        self.proc = subprocess.Popen(
            [SIM, *options], stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True
        )
        self.lines = []
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.device = self._wait(lambda lines: lines[0] if lines else None)

    def _read(self):
        for line in self.proc.stdout:
            with self.lock:
                self.lines.append(line.rstrip("\n"))

    def _wait(self, found, limit=10.0):
        end = time.monotonic() + limit
        while time.monotonic() < end:
            with self.lock:
                value = found(list(self.lines))
            if value is not None:
                return value
            time.sleep(0.05)
        raise AssertionError("pellix-ups-sim: nothing in %ss; it said %r" % (limit, self.lines))

    def commands(self):
        """Every command line received, as logged ("R5", "R5=0B40")."""
        with self.lock:
            lines = list(self.lines)
        # "12:00:00.000 > R5\r\n", the line end escaped
        return [line[15:].replace("\\r", "").replace("\\n", "") for line in lines
                if line[12:15] == " > "]

    def set_commands(self):
        return [c for c in self.commands() if "=" in c]

    def registers(self):
        """The register dump (SIGUSR1) as a text."""
        with self.lock:
            before = self.lines.count("# end")
        self.proc.send_signal(signal.SIGUSR1)

        def dump(lines):
            if lines.count("# end") == before:
                return None
            end = len(lines) - 1 - lines[::-1].index("# end")
            begin = len(lines) - 1 - lines[::-1].index("# registers")
            return "\n".join(lines[begin:end])

        return self._wait(dump)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)
        self.reader.join(10)
        self.proc.stdout.close()


def run_config(*args, stdin=None):
    return subprocess.run(
        [CONFIG, *args], input=stdin, capture_output=True, text=True, timeout=120, env=server_env()
    )


def server_env():
    return {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}


def read_profile(device):
    done = run_config("read", "--port", device, "--voltage", str(VOLTAGE), "--format", "json")
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


def task_results(output):
    """Task name -> {"status": ok|changed|fatal, "result": {...}, "lines": [...]},
    from the default output with -v and one-line JSON results."""
    tasks = {}
    current = None
    for line in output.splitlines():
        header = re.match(r"^TASK \[(.*)\] \**$", line)
        if header:
            current = tasks.setdefault(header.group(1), {"lines": []})
            continue
        outcome = re.match(r"^(ok|changed|fatal): \[localhost\](?:: FAILED!)? => (\{.*\})$", line)
        if outcome and current is not None:
            current["status"] = outcome.group(1)
            current["result"] = json.loads(outcome.group(2))
        elif current is not None:
            current["lines"].append(line)
    return tasks


def host_results(output):
    """Task name -> host -> {"status": ..., "result": {...}}, from the
    default output with -v and one-line JSON results; a delegated task's
    "[host -> localhost]" counts for the host."""
    tasks = {}
    current = None
    for line in output.splitlines():
        header = re.match(r"^TASK \[(.*)\] \**$", line)
        if header:
            current = tasks.setdefault(header.group(1), {})
            continue
        outcome = re.match(
            r"^(ok|changed|fatal): \[([^\]\s]+)(?: -> [^\]]+)?\](?:: FAILED!)? => (\{.*\})$", line)
        if outcome and current is not None:
            current[outcome.group(2)] = {"status": outcome.group(1),
                                         "result": json.loads(outcome.group(3))}
    return tasks


def install_collection(folder):
    """Builds the collection's archive and installs it under `folder`, as a
    user would; returns the collections path to give Ansible."""
    env = dict(os.environ, HOME=folder, ANSIBLE_HOME=os.path.join(folder, "ansible-home"))
    subprocess.run(["ansible-galaxy", "collection", "build", "--output-path", folder, COLLECTION],
                   check=True, capture_output=True, env=env, timeout=120)
    archive = [n for n in os.listdir(folder) if n.endswith(".tar.gz")]
    path = os.path.join(folder, "collections")
    subprocess.run(["ansible-galaxy", "collection", "install", "--offline", "-p", path,
                    os.path.join(folder, archive[0])],
                   check=True, capture_output=True, env=env, timeout=120)
    return path


class Playbook(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.installed = tempfile.TemporaryDirectory()
        cls.collections = install_collection(cls.installed.name)

    @classmethod
    def tearDownClass(cls):
        cls.installed.cleanup()

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        self.sims = []
        with open(os.path.join(self.dir, "inventory"), "w") as f:
            f.write(
                "localhost ansible_connection=local ansible_python_interpreter=%s\n"
                % sys.executable
            )
        # One unit at a time: each unit's read must keep the UPS's 200 ms
        # pace, and on a busy machine Ansible's forks working the other
        # units beside it take the CPU that pellix-config and the simulated
        # unit need in time (the program then rightly refuses the read as
        # out of step). What the plays do does not depend on the forks.
        with open(os.path.join(self.dir, "ansible.cfg"), "w") as f:
            f.write("[defaults]\nforks = 1\n")

    def tearDown(self):
        for sim in self.sims:
            sim.stop()
        self.tmp.cleanup()

    def sim(self, *options):
        sim = Sim(*options)
        self.sims.append(sim)
        return sim

    def playbook(self, tasks, *flags):
        """Runs the tasks on localhost; returns (exit code, task results, output)."""
        rc, output = self.run_plays([{"hosts": "localhost", "gather_facts": False, "tasks": tasks}],
                                    "inventory", *flags)
        return rc, task_results(output), output

    def run_plays(self, plays, inventory, *flags, config_on_path=True):
        """Runs the plays with the inventory file of that name in the test's
        folder; returns (exit code, output)."""
        path = os.path.join(self.dir, "playbook.yml")
        with open(path, "w") as f:
            # JSON is YAML, and no value needs quoting rules.
            json.dump(plays, f)
        env = server_env()
        env = {k: v for k, v in env.items() if not k.startswith("ANSIBLE_")}
        env.update(
            HOME=os.path.join(self.dir, "home"),
            XDG_STATE_HOME=os.path.join(self.dir, "state"),
            ANSIBLE_HOME=os.path.join(self.dir, "ansible-home"),
            ANSIBLE_LOCAL_TEMP=os.path.join(self.dir, "local-tmp"),
            ANSIBLE_REMOTE_TEMP=os.path.join(self.dir, "remote-tmp"),
            ANSIBLE_CONFIG=os.path.join(self.dir, "ansible.cfg"),
            ANSIBLE_COLLECTIONS_PATH=self.collections,
            ANSIBLE_NOCOLOR="1",
            ANSIBLE_RETRY_FILES_ENABLED="0",
            ANSIBLE_CALLBACK_RESULT_FORMAT="json",
            ANSIBLE_CALLBACK_FORMAT_PRETTY="0",
            ANSIBLE_STDOUT_CALLBACK="default",
        )
        if config_on_path:
            # pellix-config found on PATH, as the module looks for it by default.
            env["PATH"] = os.path.dirname(CONFIG) + os.pathsep + env.get("PATH", "/usr/bin:/bin")
        done = subprocess.run(
            ["ansible-playbook", "-v", "-i", os.path.join(self.dir, inventory), path, *flags],
            cwd=self.dir,
            env=env,
            stdin=subprocess.DEVNULL,
            capture_output=True,
            text=True,
            timeout=300,
        )
        return done.returncode, done.stdout + done.stderr

    def test_installed_program_starts_once_per_unit(self):
        # Installed, the program has its features file in
        # PREFIX/share/pellix-config: the module reads it and starts the
        # program once per unit (the save), and what the file says is what
        # the program does.
        prefix = os.path.join(self.dir, "prefix")
        share = os.path.join(prefix, "share", "pellix-config")
        os.makedirs(os.path.join(prefix, "bin"))
        os.makedirs(share)
        with open(FEATURES) as f:
            features = [w.strip() for w in f if w.strip() and not w.startswith("#")]
        shutil.copy(FEATURES, share)
        starts = os.path.join(self.dir, "starts")
        program = os.path.join(prefix, "bin", "pellix-config")
        with open(program, "w") as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$1" >>%s\nexec %s "$@"\n' % (starts, CONFIG))
        os.chmod(program, 0o755)

        self.assertIn("save-backup", features)
        for command in ("save", "apply"):
            with self.subTest("save-backup: " + command):
                self.assertIn("--no-backup", run_config(command, "--help").stdout)
        self.assertIn("probe", features)
        self.assertEqual(run_config("probe", "--help").returncode, 0)

        unit = self.sim()
        start = read_profile(unit.device)
        settings = {"auto_test": OTHER_CHOICE[start["fields"]["auto_test"]]}
        rc, tasks, output = self.playbook([{"name": "settings", "pellix.ups.config": {
            "port": unit.device, "voltage": VOLTAGE, "settings": settings,
            "executable": program}}])
        self.assertEqual(rc, 0, output)
        self.assertEqual(tasks["settings"]["status"], "changed", output)
        self.assertIn("--no-backup", tasks["settings"]["result"]["cmd"])
        self.assertNotEqual(unit.set_commands(), [])
        with open(starts) as f:
            self.assertEqual(f.read().splitlines(), ["save"])

    def test_check_then_apply_then_nothing_to_do(self):
        by_settings = self.sim()
        by_content = self.sim()
        by_path = self.sim()
        start = read_profile(by_settings.device)
        settings = {
            "auto_test": OTHER_CHOICE[start["fields"]["auto_test"]],
            "mute_alarm": OTHER_CHOICE[start["fields"]["mute_alarm"]],
        }
        changed_profile = json.loads(json.dumps(start))
        field = "backup_sound_auto_silence"
        changed_profile["fields"][field] = OTHER_CHOICE[start["fields"][field]]
        profile_file = os.path.join(self.dir, "changed.json")
        with open(profile_file, "w") as f:
            json.dump(changed_profile, f)
        # The unit's own profile, as read, on the host: nothing to change.
        same_file = os.path.join(self.dir, "same.json")
        with open(same_file, "w") as f:
            json.dump(read_profile(by_path.device), f)
        tasks = [
            {"name": "settings", "pellix.ups.config": {
                "port": by_settings.device, "voltage": VOLTAGE, "settings": settings}},
            {"name": "profile from the controller", "pellix.ups.config": {
                "port": by_content.device,
                "profile_content": "{{ lookup('file', '%s') }}" % profile_file}},
            {"name": "unchanged profile on the host", "pellix.ups.config": {
                "port": by_path.device, "profile": same_file, "executable": CONFIG}},
        ]
        sims = (by_settings, by_content, by_path)
        registers = [s.registers() for s in sims]

        # --check --diff: the difference, and nothing written.
        rc, results, output = self.playbook(tasks, "--check", "--diff")
        self.assertEqual(rc, 0, output)
        self.assertEqual(
            [results[t["name"]]["status"] for t in tasks], ["changed", "changed", "ok"], output
        )
        shown = "\n".join(results["settings"]["lines"])
        for name, value in settings.items():
            self.assertRegex(shown, r'(?m)^-\s+"%s": "%s",?$' % (name, start["fields"][name]))
            self.assertRegex(shown, r'(?m)^\+\s+"%s": "%s",?$' % (name, value))
        shown = "\n".join(results["profile from the controller"]["lines"])
        self.assertRegex(shown, r'(?m)^\+\s+"%s": "%s",?$' % (field, changed_profile["fields"][field]))
        for sim, before in zip(sims, registers):
            self.assertEqual(sim.set_commands(), [])
            self.assertEqual(sim.registers(), before)

        # The first run writes and verifies.
        rc, results, output = self.playbook(tasks)
        self.assertEqual(rc, 0, output)
        self.assertEqual(
            [results[t["name"]]["status"] for t in tasks], ["changed", "changed", "ok"], output
        )
        for name in ("settings", "profile from the controller"):
            self.assertTrue(results[name]["result"]["verified"], output)
            self.assertNotEqual(results[name]["result"]["commands"], [])
        # What the module reports as sent is what the unit received.
        self.assertEqual(
            [c for c in results["settings"]["result"]["commands"] if "=" in c],
            by_settings.set_commands(),
        )
        self.assertEqual(by_path.set_commands(), [])
        now = read_profile(by_settings.device)["fields"]
        self.assertEqual({k: now[k] for k in settings}, settings)
        self.assertEqual(read_profile(by_content.device)["fields"], changed_profile["fields"])

        # The second run finds nothing to do, and says so.
        sent = [len(s.set_commands()) for s in sims]
        rc, results, output = self.playbook(tasks)
        self.assertEqual(rc, 0, output)
        self.assertEqual([results[t["name"]]["status"] for t in tasks], ["ok", "ok", "ok"], output)
        self.assertEqual([len(s.set_commands()) for s in sims], sent)

    def test_a_failing_unit_fails_the_task_with_the_programs_message(self):
        cases = [("refuses", "--nk"), ("silent", "--silent")]
        sims = {name: self.sim(option) for name, option in cases}
        settings = {"auto_test": "Enable"}
        tasks = [
            {"name": name, "ignore_errors": True, "pellix.ups.config": {
                "port": sim.device, "voltage": VOLTAGE, "settings": settings}}
            for name, sim in sims.items()
        ]
        rc, results, output = self.playbook(tasks)
        self.assertEqual(rc, 0, output)  # ignored failures
        for name, sim in sims.items():
            with self.subTest(name):
                self.assertEqual(results[name]["status"], "fatal", output)
                result = results[name]["result"]
                self.assertFalse(result["changed"])
                own = run_config("save", "--port", sim.device, "--voltage", str(VOLTAGE),
                                 "--set", "auto_test=Enable", "--format", "json")
                self.assertEqual(own.returncode, 1)
                self.assertTrue(own.stderr.startswith("pellix-config: "), own.stderr)
                self.assertEqual(result["msg"], own.stderr.strip())
                self.assertEqual(sim.set_commands(), [])

    def test_a_unit_that_cannot_be_read_fails_config_info_with_the_programs_message(self):
        sims = {"refuses": self.sim("--nk"), "silent": self.sim("--silent"),
                "another make": self.sim("--wrong-model")}
        ports = {name: sim.device for name, sim in sims.items()}
        ports["no such device"] = os.path.join(self.dir, "ttyUSB-unplugged")
        tasks = [{"name": name, "ignore_errors": True,
                  "pellix.ups.config_info": {"port": port}} for name, port in ports.items()]
        for flags in ((), ("--check",)):
            rc, results, output = self.playbook(tasks, *flags)
            self.assertEqual(rc, 0, output)  # ignored failures
            for name, port in ports.items():
                with self.subTest(name, flags=flags):
                    self.assertEqual(results[name]["status"], "fatal", output)
                    result = results[name]["result"]
                    self.assertFalse(result["changed"])
                    self.assertNotIn("profile", result)
                    own = run_config("read", "--port", port, "--format", "json")
                    self.assertEqual(own.returncode, 1)
                    self.assertTrue(own.stderr.startswith("pellix-config: "), own.stderr)
                    self.assertEqual(result["msg"], own.stderr.strip())
                    self.assertEqual(result["rc"], 1)
        for name, sim in sims.items():
            with self.subTest(name):
                self.assertEqual([c for c in sim.commands() if c not in READ_QUERIES], [])

    def test_gather_every_units_profile_then_apply_one_to_all(self):
        # Three units that differ: the reference as the simulator has it,
        # one with another upper limit, one with another shutdown delay.
        sims = {"unit_a": self.sim(), "unit_b": self.sim("--register", "R5=0B04"),
                "unit_c": self.sim("--register", "TD=60")}
        # The reference unit's voltage is given; the other two leave it to
        # the unit's identification.
        voltages = {"unit_a": VOLTAGE, "unit_b": None, "unit_c": None}
        with open(os.path.join(self.dir, "fleet"), "w") as f:
            f.write("localhost ansible_connection=local ansible_python_interpreter=%s\n"
                    % sys.executable)
            f.write("[ups]\n")
            for host, sim in sims.items():
                f.write("%s ups_port=%s%s\n" % (host, sim.device, "" if voltages[host] is None
                                                 else " ups_voltage=%d" % voltages[host]))
            f.write("[ups:vars]\nansible_connection=local\nansible_python_interpreter=%s\n"
                    % sys.executable)
        profiles = os.path.join(self.dir, "profiles")
        os.mkdir(profiles)
        # pellix-config is not on PATH here: module_defaults for the
        # collection's action group names it for both modules.
        defaults = {"group/pellix.ups.ups": {"executable": CONFIG}}
        gather = {
            "name": "Gather", "hosts": "ups", "gather_facts": False,
            "module_defaults": defaults,
            "tasks": [
                {"name": "read", "register": "info", "pellix.ups.config_info": {
                    "port": "{{ ups_port }}", "voltage": "{{ ups_voltage | default(omit) }}"}},
                {"name": "keep", "delegate_to": "localhost", "ansible.builtin.copy": {
                    "content": "{{ info.profile | to_nice_json }}",
                    "dest": profiles + "/{{ inventory_hostname }}.json"}},
            ],
        }
        apply = {
            "name": "Apply", "hosts": "ups", "gather_facts": False,
            "module_defaults": defaults,
            "tasks": [
                {"name": "apply", "pellix.ups.config": {
                    "port": "{{ ups_port }}",
                    "profile_content": "{{ lookup('file', '%s/unit_a.json') }}" % profiles}},
            ],
        }
        as_read = {host: read_profile(sim.device) for host, sim in sims.items()}
        self.assertNotEqual(as_read["unit_a"]["fields"], as_read["unit_b"]["fields"])
        self.assertNotEqual(as_read["unit_a"]["fields"], as_read["unit_c"]["fields"])
        queried = {host: len(sim.commands()) for host, sim in sims.items()}

        def only_queries_since_last_look():
            for host, sim in sims.items():
                commands = sim.commands()
                sent = commands[queried[host]:]
                queried[host] = len(commands)
                with self.subTest(host):
                    # A read's queries, each unit read; no "Xw", no set command.
                    self.assertIn("V?", sent)
                    self.assertEqual([c for c in sent if c not in READ_QUERIES], [])

        # Check mode: every unit is read all the same, and nothing is kept.
        rc, output = self.run_plays([gather], "fleet", "--check", config_on_path=False)
        self.assertEqual(rc, 0, output)
        results = host_results(output)
        for host in sims:
            read = results["read"][host]
            self.assertEqual(read["status"], "ok", output)
            self.assertEqual(read["result"]["profile"], as_read[host], output)
        self.assertEqual(os.listdir(profiles), [])
        only_queries_since_last_look()

        rc, output = self.run_plays([gather], "fleet", config_on_path=False)
        self.assertEqual(rc, 0, output)
        results = host_results(output)
        self.assertEqual(sorted(os.listdir(profiles)), ["%s.json" % h for h in sorted(sims)])
        for host in sims:
            with self.subTest(host):
                read = results["read"][host]
                self.assertEqual(read["status"], "ok", output)
                self.assertEqual(read["result"]["cmd"][0], CONFIG)
                self.assertEqual("--voltage" in read["result"]["cmd"],
                                 voltages[host] is not None)
                for key in ("model", "voltage", "fields"):
                    self.assertEqual(read["result"][key], as_read[host][key])
                self.assertEqual(read["result"]["voltage"], VOLTAGE)
                with open(os.path.join(profiles, host + ".json")) as f:
                    self.assertEqual(json.load(f), as_read[host])
        only_queries_since_last_look()

        # One profile for every unit: the reference has it already.
        rc, output = self.run_plays([apply], "fleet", config_on_path=False)
        self.assertEqual(rc, 0, output)
        results = host_results(output)
        self.assertEqual({h: r["status"] for h, r in results["apply"].items()},
                         {"unit_a": "ok", "unit_b": "changed", "unit_c": "changed"}, output)
        self.assertEqual(sims["unit_a"].set_commands(), [])
        for host in ("unit_b", "unit_c"):
            with self.subTest(host):
                self.assertTrue(results["apply"][host]["result"]["verified"], output)
                self.assertNotEqual(sims[host].set_commands(), [])
                self.assertEqual(read_profile(sims[host].device)["fields"],
                                 as_read["unit_a"]["fields"])


if __name__ == "__main__":
    unittest.main()
