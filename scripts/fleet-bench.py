#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Many UPS units at once from one control host: N pellix-ups-sim units, each
behind its own ser2net RFC 2217 port on 127.0.0.1, and one ansible-playbook
run (connection: local) that changes a setting on every unit: a read, a save
and a verifying read-back each.

For each N and each way of running (real-time or plain simulators, Ansible's
forks, strategy, pipelining, mitogen, with or without the package's features
file) it prints the wall time against one unit's, units per minute, the units
that failed and why, and the CPU per unit of Ansible, of pellix-config, of
ser2net and of the simulators, with the load average at the start of the run.
Also one `pellix-config save` alone, for the breakdown.

    scripts/fleet-bench.py [options] [N ...]          (default N: 1 8 32 64)
    scripts/fleet-bench.py --matrix 32                 (Ansible's settings side by side)

A unit counts as failed when Ansible says so, and also when its simulator's
log is not exactly what one `pellix-config save` sends (one read, one save,
one read-back, the same set commands): a unit that got no command, or two
saves, fails whatever Ansible said. A port that ser2net could not take is a
failed set-up, not a unit result.

Real units never starve: as root the simulators and ser2net run at real-time
priority (chrt -f), so the figures are Ansible's and the program's; the plain
run sits beside it (--modes).

pellix-config's own CPU is measured by a wrapper (sh and /usr/bin/time) that
the module is pointed at, installed as PREFIX/bin/pellix-config with the
features file in PREFIX/share/pellix-config as the package has it; the
wrapper's own cost is measured and taken out of Ansible's share.

Not part of the test suite: 64 units take a while and load the machine."""

import argparse
import os
import resource
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
TICK = os.sysconf("SC_CLK_TCK")
CPUS = os.cpu_count() or 1


class SetupError(Exception):
    """The run could not be set up (a simulator or a port); no unit result."""


def load_average():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def children_cpu():
    u = resource.getrusage(resource.RUSAGE_CHILDREN)
    return u.ru_utime + u.ru_stime


def process_cpu(pid):
    """utime + stime of a live process, in seconds."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return 0.0
    return (int(fields[11]) + int(fields[12])) / TICK


def hold_ports(n):
    """N listening sockets on 127.0.0.1, all open at once, so no two units
    are given the same port."""
    sockets = []
    for _ in range(n):
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        s.listen(1)
        sockets.append(s)
    return sockets


def listening_inodes(pid):
    """The socket inodes a process holds."""
    inodes = set()
    folder = "/proc/%d/fd" % pid
    for fd in os.listdir(folder):
        try:
            target = os.readlink(os.path.join(folder, fd))
        except OSError:
            continue
        if target.startswith("socket:["):
            inodes.add(target[8:-1])
    return inodes


def listening_ports(pid):
    """The TCP ports on 127.0.0.1 that this process listens on."""
    mine = listening_inodes(pid)
    ports = set()
    with open("/proc/net/tcp") as f:
        next(f)
        for line in f:
            cols = line.split()
            address, state, inode = cols[1], cols[3], cols[9]
            if state == "0A" and inode in mine:  # LISTEN
                host, port = address.split(":")
                if host == "0100007F":
                    ports.add(int(port, 16))
    return ports


class Units:
    """N simulators on pseudo-terminals behind one ser2net."""

    def __init__(self, n, folder, sim, realtime):
        self.folder = folder
        self.sims = []
        self.server = None
        prio = ["chrt", "-f", "10"] if realtime else []
        try:
            for i in range(n):
                log = os.path.join(folder, "sim-%03d.log" % i)
                out = open(log, "w")
                p = subprocess.Popen(prio + [sim], stdout=out, stdin=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
                out.close()
                self.sims.append((p, log))
            self.devices = [self._device(log) for _, log in self.sims]
            held = hold_ports(n)
            self.ports = [s.getsockname()[1] for s in held]
            config = os.path.join(folder, "ser2net.yaml")
            with open(config, "w") as f:
                for i, (port, device) in enumerate(zip(self.ports, self.devices)):
                    f.write("connection: &ups%d\n    accepter: telnet(rfc2217),tcp,127.0.0.1,%d\n"
                            "    connector: serialdev,%s,4800n81,local\n" % (i, port, device))
            for s in held:
                s.close()
            self.server = subprocess.Popen(
                prio + ["ser2net", "-n", "-u", "-c", config, "-P",
                        os.path.join(folder, "ser2net.pid")],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self._wait_listening()
        except BaseException:
            self.stop()
            raise

    def _device(self, log):
        end = time.monotonic() + 10
        while time.monotonic() < end:
            with open(log) as f:
                first = f.readline()
            if first.endswith("\n"):
                return first.strip()
            time.sleep(0.02)
        raise SetupError("a simulator named no device in 10 s")

    def _wait_listening(self):
        want = set(self.ports)
        end = time.monotonic() + 10
        while True:
            if self.server.poll() is not None:
                raise SetupError("ser2net ended (exit %s)" % self.server.returncode)
            got = listening_ports(self.server.pid)
            if want <= got:
                return
            if time.monotonic() > end:
                raise SetupError("ser2net does not listen on %d of %d ports: %s" % (
                    len(want - got), len(want), " ".join(map(str, sorted(want - got)))))
            time.sleep(0.05)

    def cpu(self):
        """(ser2net, all simulators) CPU seconds so far."""
        server = process_cpu(self.server.pid) if self.server else 0.0
        return server, sum(process_cpu(p.pid) for p, _ in self.sims)

    def commands(self, i):
        """The command lines unit i received, as logged ("R5", "R5=0B40")."""
        with open(self.sims[i][1], errors="replace") as f:
            lines = f.read().splitlines()
        # "12:00:00.000 > R5\r\n", the line end escaped
        return [line[15:].replace("\\r", "").replace("\\n", "") for line in lines
                if line[12:15] == " > "]

    def stop(self):
        if self.server is not None:
            self.server.terminate()
            self.server.wait()
        for p, _ in self.sims:
            p.terminate()
        for p, _ in self.sims:
            p.wait()


def blocks(commands):
    """The command list as runs: [(is_set, [commands])]."""
    out = []
    for c in commands:
        is_set = "=" in c
        if out and out[-1][0] == is_set:
            out[-1][1].append(c)
        else:
            out.append((is_set, [c]))
    return out


def judge(commands, reference):
    """None when a unit received exactly what one save sends (the reference,
    from the save alone), else what was wrong, in a few words."""
    if commands == reference:
        return None
    if not commands:
        return "no command"
    want = blocks(reference)
    got = blocks(commands)
    saves = [b for s, b in got if s]
    if not saves:
        return "no save"
    if len(saves) > 1:
        return "%d saves" % len(saves)
    if saves[0] != [c for is_set, b in want if is_set for c in b]:
        return "other set commands"
    if got[0][0] or got[0][1] != want[0][1]:
        return "read missing or different"
    if got[-1][0] or got[-1][1] != want[-1][1]:
        return "read-back missing or different"
    return "other commands"


WRAPPER = """#!/bin/sh
exec /usr/bin/time -a -o {log} -f '%U %S' {program} "$@"
"""


def make_prefix(folder, program, features):
    """PREFIX/bin/pellix-config (the timing wrapper) and, as the package
    installs it, PREFIX/share/pellix-config/features."""
    prefix = os.path.join(folder, "prefix-%s" % ("features" if features else "bare"))
    os.makedirs(os.path.join(prefix, "bin"))
    log = os.path.join(prefix, "times")
    wrapper = os.path.join(prefix, "bin", "pellix-config")
    with open(wrapper, "w") as f:
        f.write(WRAPPER.format(log=log, program=program))
    os.chmod(wrapper, 0o755)
    if features:
        share = os.path.join(prefix, "share", "pellix-config")
        os.makedirs(share)
        shutil.copy(os.path.join(SOURCE, "src", "qt", "cli", "features"), share)
    return wrapper, log


def take_times(log):
    """(starts, CPU seconds) the wrapper recorded since the last look."""
    if not os.path.exists(log):
        return 0, 0.0
    with open(log) as f:
        rows = [line.split() for line in f if line.strip()]
    os.remove(log)
    # "Command exited with non-zero status 2" comes before a changed save's row.
    times = [row for row in rows if len(row) == 2 and row[0][:1].isdigit()]
    return len(times), sum(float(u) + float(s) for u, s in times)


def wrapper_cost(folder):
    """CPU seconds of the wrapper itself (sh and time) per start."""
    wrapper, log = make_prefix(os.path.join(folder, "cost"), "/bin/true", False)
    rounds = 50
    before = children_cpu()
    for _ in range(rounds):
        subprocess.run([wrapper])
    take_times(log)
    return (children_cpu() - before) / rounds


class Way:
    """One way of running the fleet."""

    def __init__(self, realtime, forks=0, strategy="linear", pipelining=False,
                 features=True):
        self.realtime = realtime
        self.forks = forks
        self.strategy = strategy
        self.pipelining = pipelining
        self.features = features

    def label(self, n):
        parts = ["rt" if self.realtime else "plain", "forks=%d" % (self.forks or n),
                 self.strategy]
        if self.pipelining:
            parts.append("pipelining")
        if not self.features:
            parts.append("no-features")
        return " ".join(parts)


def run_fleet(n, way, folder, sim, wrappers, wrapper_cpu, playbook, env, reference):
    run = tempfile.mkdtemp(prefix="run-", dir=folder)
    load = load_average()
    units = Units(n, run, sim, way.realtime)
    try:
        inventory = os.path.join(run, "inventory.ini")
        with open(inventory, "w") as f:
            f.write("[ups]\n")
            for i, port in enumerate(units.ports):
                f.write("ups%03d port=rfc2217://127.0.0.1:%d\n" % (i, port))
            f.write("[ups:vars]\nansible_connection=local\n"
                    "ansible_python_interpreter=%s\n" % sys.executable)
        wrapper, times = wrappers[way.features]
        take_times(times)
        run_env = dict(env, ANSIBLE_STRATEGY=way.strategy,
                       ANSIBLE_PIPELINING="1" if way.pipelining else "0")
        before = children_cpu()
        start = time.monotonic()
        r = subprocess.run(["ansible-playbook", "-i", inventory, playbook, "--forks",
                            str(way.forks or n), "-e", "program=%s" % wrapper],
                           capture_output=True, text=True, env=run_env)
        wall = time.monotonic() - start
        total = children_cpu() - before
        server_cpu, sims_cpu = units.cpu()
    finally:
        units.stop()
    starts, program_cpu = take_times(times)
    ansible_cpu = total - program_cpu - starts * wrapper_cpu
    failed = {}
    for line in r.stdout.splitlines():
        # "ups003 : ok=0 changed=0 unreachable=0 failed=1 ..."
        cols = line.split()
        if len(cols) > 2 and cols[1] == ":" and cols[0].startswith("ups"):
            stats = dict(c.split("=", 1) for c in cols[2:] if "=" in c)
            if stats.get("failed", "0") != "0" or stats.get("unreachable", "0") != "0":
                failed[cols[0]] = "Ansible: failed"
    for i in range(n):
        wrong = judge(units.commands(i), reference)
        if wrong:
            host = "ups%03d" % i
            failed[host] = (failed[host] + ", " if host in failed else "") + wrong
    seen = set(line.split()[0] for line in r.stdout.splitlines()
               if line.split()[1:2] == [":"] and line.startswith("ups"))
    if len(seen) != n:
        failed["recap"] = "Ansible's recap names %d of %d units (exit %d)" % (
            len(seen), n, r.returncode)
    shutil.rmtree(run, ignore_errors=True)
    return dict(wall=wall, load=load, failed=failed, starts=starts,
                ansible=ansible_cpu / n, program=program_cpu / n, server=server_cpu / n,
                sims=sims_cpu / n)


def save_alone(folder, sim, program, realtime, env):
    """One pellix-config save on its own: its wall and CPU time, and what the
    unit received (the yardstick every fleet unit is judged by)."""
    run = tempfile.mkdtemp(prefix="alone-", dir=folder)
    load = load_average()
    units = Units(1, run, sim, realtime)
    try:
        before = children_cpu()
        start = time.monotonic()
        r = subprocess.run([program, "save", "--port", "rfc2217://127.0.0.1:%d" % units.ports[0],
                            "--voltage", "230", "--set", "shutdown_delay=60"],
                           capture_output=True, text=True, env=env)
        wall = time.monotonic() - start
        cpu = children_cpu() - before
    finally:
        units.stop()
    reference = units.commands(0)
    shutil.rmtree(run, ignore_errors=True)
    if not any("=" in c for c in reference):
        raise SetupError("pellix-config save alone sent no set command: the simulator "
                         "already holds the value, and no unit could show a save")
    if r.returncode != 0:
        raise SetupError("pellix-config save alone failed (exit %d): %s"
                         % (r.returncode, r.stderr.strip()))
    return wall, cpu, load, reference


def ways_from(args):
    realtime = {"rt": [True], "plain": [False], "both": [True, False]}[args.modes]
    if os.geteuid() != 0 and True in realtime:
        print("fleet-bench: not root, so no real-time priority: plain runs only")
        realtime = [False]
    if args.matrix:
        rt = realtime[0]
        return [Way(rt), Way(rt, strategy="free"), Way(rt, forks=8), Way(rt, forks=16),
                Way(rt, pipelining=True), Way(rt, strategy="mitogen_linear"),
                Way(rt, strategy="mitogen_free"), Way(rt, features=False)]
    return [Way(rt, args.forks, args.strategy, args.pipelining, not args.no_features)
            for rt in realtime]


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.split("\n\n")[0],
        formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(SOURCE, "build-release"),
                        help="the build folder (default: build-release)")
    parser.add_argument("--modes", choices=("rt", "plain", "both"), default="both",
                        help="simulators and ser2net at real-time priority, plain, or both "
                             "side by side (default; real-time needs root)")
    parser.add_argument("--forks", type=int, default=0,
                        help="Ansible's forks (default: as many as units)")
    parser.add_argument("--strategy", default="linear",
                        help="Ansible's strategy: linear, free, mitogen_linear, mitogen_free")
    parser.add_argument("--mitogen", action="store_true",
                        help="the mitogen strategy of the same kind (linear or free)")
    parser.add_argument("--pipelining", action="store_true", help="Ansible's pipelining on")
    parser.add_argument("--no-features", action="store_true",
                        help="no features file beside the program (as an older package)")
    parser.add_argument("--matrix", action="store_true",
                        help="Ansible's settings side by side: forks N, 8, 16; linear, free; "
                             "pipelining; mitogen; without the features file")
    parser.add_argument("--rounds", type=int, default=1,
                        help="rounds of every way, interleaved; the median is shown")
    parser.add_argument("units", nargs="*", type=int, default=[1, 8, 32, 64])
    args = parser.parse_args()
    if args.mitogen and not args.strategy.startswith("mitogen_"):
        args.strategy = "mitogen_" + args.strategy
    program = os.path.abspath(os.path.join(args.build, "src/qt/app/pellix-config"))
    sim = os.path.abspath(os.path.join(args.build, "sim/pellix-ups-sim"))
    for tool in ("ser2net", "ansible-playbook"):
        if shutil.which(tool) is None:
            sys.exit("fleet-bench: %s is missing (scripts/install-deps.sh --test)" % tool)
    for path in (program, sim):
        if not os.access(path, os.X_OK):
            sys.exit("fleet-bench: no %s (cmake --preset release && cmake --build --preset "
                     "release)" % path)
    ways = ways_from(args)

    folder = tempfile.mkdtemp(prefix="pellix-fleet-")
    env = dict(os.environ, HOME=folder, ANSIBLE_LOCAL_TEMP=os.path.join(folder, "tmp"),
               ANSIBLE_COLLECTIONS_PATH=os.path.join(SOURCE, "contrib/ansible"),
               ANSIBLE_NOCOLOR="1", ANSIBLE_RETRY_FILES_ENABLED="0",
               XDG_RUNTIME_DIR=os.environ.get("XDG_RUNTIME_DIR", folder))
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    playbook = os.path.join(folder, "ups.yml")
    with open(playbook, "w") as f:
        f.write("- hosts: ups\n  gather_facts: false\n  tasks:\n"
                "    - pellix.ups.config:\n        port: \"{{ port }}\"\n        voltage: 230\n"
                "        settings: {shutdown_delay: 60}\n"
                "        executable: \"{{ program }}\"\n")
    try:
        wrappers = {True: make_prefix(folder, program, True),
                    False: make_prefix(folder, program, False)}
        wrapper_cpu = wrapper_cost(folder)
        wall, cpu, load, reference = save_alone(folder, sim, program, ways[0].realtime, env)
        print("pellix-config save alone, 1 unit: %.2f s wall, %.3f s CPU, %d commands "
              "(load %.2f)" % (wall, cpu, len(reference), load))
        print("timing wrapper: %.4f s CPU per start, taken out of Ansible's share"
              % wrapper_cpu)
        print("CPUs: %d. CPU floor: N units x CPU per unit / CPUs, against one unit's wall."
              % CPUS)

        results = {}
        for _ in range(args.rounds):
            for n in args.units:
                for way in ways:  # interleaved: every way once per N and round
                    key = (way.label(n), n)
                    try:
                        got = run_fleet(n, way, folder, sim, wrappers, wrapper_cpu, playbook,
                                        env, reference)
                    except SetupError as error:
                        got = dict(setup=str(error), load=load_average())
                    results.setdefault(key, []).append(got)
                    sys.stderr.write("  %s N=%d done\n" % key)

        header = ("%-38s %4s %8s %7s %7s %6s %6s %8s %8s %8s %8s %6s %6s"
                  % ("way", "N", "wall s", "x1", "u/min", "fail", "starts", "Ansible",
                     "program", "ser2net", "sims", "floor", "load"))
        print()
        print(header)
        print("%-38s %4s %8s %7s %7s %6s %6s %8s %8s %8s %8s %6s %6s"
              % ("", "", "", "", "", "", "/unit", "s/unit", "s/unit", "s/unit", "s/unit", "s", ""))
        notes = []
        for way in ways:
            base = None
            for n in args.units:
                label = way.label(n)
                runs = results.get((label, n), [])
                good = [r for r in runs if "setup" not in r]
                for r in runs:
                    if "setup" in r:
                        notes.append("%s N=%d: set-up failed: %s" % (label, n, r["setup"]))
                if not good:
                    continue

                def med(key):
                    return statistics.median(r[key] for r in good)

                wall = med("wall")
                if n == 1:
                    base = wall
                per_unit = med("ansible") + med("program") + med("server") + med("sims")
                fails = sum(len(r["failed"]) for r in good)
                loads = "/".join("%.1f" % r["load"] for r in good)
                print("%-38s %4d %8.2f %7s %7.1f %6d %6.2f %8.3f %8.3f %8.3f %8.3f %6.1f %6s"
                      % (label, n, wall, "%.2fx" % (wall / base) if base else "-",
                         n * 60 / wall, fails, med("starts") / n, med("ansible"), med("program"), med("server"),
                         med("sims"), n * per_unit / CPUS, loads))
                for r in good:
                    kinds = {}
                    for host, why in sorted(r["failed"].items()):
                        kinds.setdefault(why, []).append(host)
                    for why, hosts in kinds.items():
                        notes.append("%s N=%d: %d x %s: %s" % (label, n, len(hosts), why,
                                                                " ".join(hosts)))
        for note in notes:
            print("  " + note)
    except SetupError as error:
        sys.exit("fleet-bench: %s" % error)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
