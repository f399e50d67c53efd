#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Many UPS units at once from one control host: N pellix-ups-sim units, each
behind its own ser2net RFC 2217 port on 127.0.0.1, and one ansible-playbook
run (connection: local, forks = N) that changes a setting on every unit (a
read, a save and a verifying read-back each). Prints, for each N, the wall
time against one unit's, and the control host's CPU time and peak memory
per unit. Also one pellix-config save alone, for the breakdown.

    scripts/fleet-bench.py [--build DIR] [--forks F] [N ...]   (default N: 1 8 32)

Not part of the test suite: 32 units take a while and load the machine."""

import argparse
import os
import resource
import shutil
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def children_usage():
    u = resource.getrusage(resource.RUSAGE_CHILDREN)
    return u.ru_utime + u.ru_stime, u.ru_maxrss


def start_units(n, folder, sim):
    sims, ports = [], []
    for _ in range(n):
        p = subprocess.Popen([sim], stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True)
        device = p.stdout.readline().strip()
        # Keep its log flowing without reading it here.
        sims.append((p, device))
    config = os.path.join(folder, "ser2net-%d.yaml" % n)
    with open(config, "w") as f:
        for i, (_, device) in enumerate(sims):
            port = free_port()
            ports.append(port)
            f.write("connection: &ups%d\n    accepter: telnet(rfc2217),tcp,127.0.0.1,%d\n"
                    "    connector: serialdev,%s,4800n81,local\n" % (i, port, device))
    server = subprocess.Popen(["ser2net", "-n", "-u", "-c", config, "-P",
                               os.path.join(folder, "ser2net.pid")],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1.5)
    return sims, server, ports


def stop_units(sims, server):
    server.terminate()
    server.wait()
    for p, _ in sims:
        p.terminate()
        p.stdout.close()
        p.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build-release"))
    parser.add_argument("--forks", type=int, default=0,
                        help="Ansible's forks (default: as many as units)")
    parser.add_argument("units", nargs="*", type=int, default=[1, 8, 32])
    args = parser.parse_args()
    config = os.path.abspath(os.path.join(args.build, "src/qt/app/pellix-config"))
    sim = os.path.abspath(os.path.join(args.build, "sim/pellix-ups-sim"))
    for tool in ("ser2net", "ansible-playbook"):
        if shutil.which(tool) is None:
            sys.exit("fleet-bench: %s is missing (scripts/install-deps.sh --test)" % tool)
    folder = tempfile.mkdtemp(prefix="pellix-fleet-")
    env = dict(os.environ, HOME=folder, ANSIBLE_LOCAL_TEMP=os.path.join(folder, "tmp"),
               ANSIBLE_COLLECTIONS_PATH=os.path.join(HERE, "..", "contrib/ansible"),
               ANSIBLE_NOCOLOR="1", ANSIBLE_RETRY_FILES_ENABLED="0",
               XDG_RUNTIME_DIR=os.environ.get("XDG_RUNTIME_DIR", folder))
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    playbook = os.path.join(folder, "ups.yml")
    with open(playbook, "w") as f:
        f.write("- hosts: ups\n  gather_facts: false\n  tasks:\n"
                "    - pellix.ups.config:\n        port: \"{{ port }}\"\n        voltage: 230\n"
                "        settings: {shutdown_delay: 60}\n        executable: %s\n" % config)
    try:
        # The program alone, one unit: the UPS's pace and our program.
        sims, server, ports = start_units(1, folder, sim)
        before = children_usage()
        start = time.monotonic()
        r = subprocess.run([config, "save", "--port", "rfc2217://127.0.0.1:%d" % ports[0],
                            "--voltage", "230", "--set", "shutdown_delay=60"],
                           capture_output=True, text=True, env=env)
        alone = time.monotonic() - start
        cpu_alone = children_usage()[0] - before[0]
        stop_units(sims, server)
        print("pellix-config save alone: %.2f s wall, %.2f s CPU (exit %d)"
              % (alone, cpu_alone, r.returncode))

        base = None
        print("%6s %10s %12s %14s %16s %8s" % ("units", "wall s", "vs 1 unit", "CPU s/unit",
                                                 "peak RSS MB", "failed"))
        for n in args.units:
            sims, server, ports = start_units(n, folder, sim)
            inventory = os.path.join(folder, "inventory-%d.ini" % n)
            with open(inventory, "w") as f:
                f.write("[ups]\n")
                for i, port in enumerate(ports):
                    f.write("ups%02d port=rfc2217://127.0.0.1:%d\n" % (i, port))
                f.write("[ups:vars]\nansible_connection=local\n"
                        "ansible_python_interpreter=%s\n" % sys.executable)
            before = children_usage()
            start = time.monotonic()
            r = subprocess.run(["ansible-playbook", "-i", inventory, playbook, "--forks",
                                str(args.forks or n)],
                               capture_output=True, text=True, env=env)
            wall = time.monotonic() - start
            cpu, rss = children_usage()
            stop_units(sims, server)
            failed = r.stdout.count("FAILED") + r.stdout.count("UNREACHABLE")
            if base is None:
                base = wall
            print("%6d %10.2f %11.2fx %14.2f %16.0f %8d"
                  % (n, wall, wall / base, (cpu - before[0]) / n, rss / 1024, failed))
            if r.returncode != 0:
                # Each failed unit's message, once per kind.
                seen = {}
                for line in r.stdout.splitlines():
                    if '"msg":' in line:
                        msg = line.split('"msg":', 1)[1].strip().strip(',').strip('"')[:200]
                        seen[msg] = seen.get(msg, 0) + 1
                for msg, count in seen.items():
                    print("    %2d x %s" % (count, msg))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
