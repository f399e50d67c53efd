# SPDX-License-Identifier: GPL-3.0-or-later
"""pellix-config through a real serial port server: ser2net, started here
with a configuration written here, listening on 127.0.0.1 only and bridging
to pellix-ups-sim's pseudo-terminal over RFC 2217, raw TCP and both over TLS
(a CA and a server certificate made here with openssl).

Reads and verified saves from the command line; the line settings the
simulator was given; a server that goes away mid-read, a second client, a
port nobody listens on, a name that does not resolve, a certificate that
does not verify, a TLS server behind a plain address and the other way
round; malformed addresses and CA files refused as mistakes on the command
line (64) by both front ends. Skipped (77) where ser2net or openssl is missing, except
under CI=true."""

import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

CONFIG = os.environ["PELLIX_CONFIG"]
SIM = os.environ["PELLIX_UPS_SIM"]
VOLTAGE = "230"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Sim:
    """pellix-ups-sim printing the line settings it is given."""

    def __init__(self, *options):
        self.proc = subprocess.Popen([SIM, "--show-line", *options], stdout=subprocess.PIPE,
                                     stdin=subprocess.DEVNULL, text=True)
        self.lines = []
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            with self.lock:
                if self.lines:
                    self.device = self.lines[0]
                    return
            time.sleep(0.02)
        raise RuntimeError("the simulator printed no device")

    def _read(self):
        for line in self.proc.stdout:
            with self.lock:
                self.lines.append(line.rstrip("\n"))

    def log(self):
        with self.lock:
            return list(self.lines[1:])

    def wait_for(self, text, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if any(text in line for line in self.log()):
                return True
            time.sleep(0.01)
        return False

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


class Ser2net:
    """ser2net with our configuration only (never the system's), no UUCP
    locks of its own, in the foreground."""

    def __init__(self, folder, name, connections):
        self.config = os.path.join(folder, name + ".yaml")
        with open(self.config, "w") as f:
            for key, (accepter, device, settings) in connections.items():
                f.write(f"connection: &{key}\n    accepter: {accepter}\n"
                        f"    connector: serialdev,{device},{settings},local\n")
        self.proc = subprocess.Popen(
            ["ser2net", "-n", "-u", "-c", self.config, "-P", os.path.join(folder, name + ".pid")],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.ports = [int(a.rsplit(",", 1)[1]) for a, _, _ in connections.values()]
        deadline = time.monotonic() + 10
        for port in self.ports:
            while True:
                try:
                    socket.create_connection(("127.0.0.1", port), timeout=1).close()
                    break
                except OSError:
                    if time.monotonic() > deadline or self.proc.poll() is not None:
                        raise RuntimeError("ser2net did not start")
                    time.sleep(0.05)
        time.sleep(0.3)  # the probe connections above are closed on its side

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        self.proc.wait(timeout=10)


def run(*args, timeout=60):
    return subprocess.run([CONFIG, *args], capture_output=True, text=True, timeout=timeout,
                          stdin=subprocess.DEVNULL)


class NetworkPorts(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="pellix-ser2net-")
        cls.ca = os.path.join(cls.folder, "ca.pem")
        key, cert = os.path.join(cls.folder, "server.key"), os.path.join(cls.folder, "server.pem")
        ca_key, csr = os.path.join(cls.folder, "ca.key"), os.path.join(cls.folder, "server.csr")
        ext = os.path.join(cls.folder, "ext.cnf")
        with open(ext, "w") as f:
            f.write("subjectAltName=IP:127.0.0.1\n")
        quiet = dict(check=True, capture_output=True)
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                        ca_key, "-out", cls.ca, "-days", "2", "-subj", "/CN=pellix test CA"],
                       **quiet)
        subprocess.run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                        "-out", csr, "-subj", "/CN=127.0.0.1"], **quiet)
        subprocess.run(["openssl", "x509", "-req", "-in", csr, "-CA", cls.ca, "-CAkey", ca_key,
                        "-CAcreateserial", "-out", cert, "-days", "2", "-extfile", ext], **quiet)
        cls.sim = Sim()
        tls = f"ssl(key={key},cert={cert})"
        p = {name: free_port() for name in ("telnet", "raw", "telnet_tls", "raw_tls")}
        dev = cls.sim.device
        # ser2net's own setting for the RFC 2217 ports is 9600 7E1: only the
        # program's negotiation can make the line 4800 8N1.
        cls.server = Ser2net(cls.folder, "main", {
            "telnet": (f"telnet(rfc2217),tcp,127.0.0.1,{p['telnet']}", dev, "9600e71"),
            "raw": (f"tcp,127.0.0.1,{p['raw']}", dev, "4800n81"),
            "telnet_tls": (f"telnet(rfc2217),{tls},tcp,127.0.0.1,{p['telnet_tls']}", dev,
                           "9600e71"),
            "raw_tls": (f"{tls},tcp,127.0.0.1,{p['raw_tls']}", dev, "4800n81"),
        })
        cls.addresses = {
            "telnet": f"rfc2217://127.0.0.1:{p['telnet']}",
            "raw": f"tcp://127.0.0.1:{p['raw']}",
            "telnet_tls": f"rfc2217+tls://127.0.0.1:{p['telnet_tls']}",
            "raw_tls": f"tcp+tls://127.0.0.1:{p['raw_tls']}",
        }

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.sim.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def port_args(self, kind):
        args = ["--port", self.addresses[kind]]
        if kind.endswith("_tls"):
            args += ["--tls-ca", self.ca]
        return args

    def test_read_and_verified_save_over_each_kind(self):
        for kind in ("telnet", "raw", "telnet_tls", "raw_tls"):
            with self.subTest(kind=kind):
                read = run("read", *self.port_args(kind), "--voltage", VOLTAGE,
                           "--format", "json")
                self.assertEqual(read.returncode, 0, read.stderr)
                before = json.loads(read.stdout)
                self.assertTrue(before["model"].startswith("PELLIX"))
                delay = before["fields"]["shutdown_delay"]
                wanted = 60 if delay != 60 else 90
                change = ("save", *self.port_args(kind), "--voltage", VOLTAGE,
                          "--set", f"shutdown_delay={wanted}", "--detailed-exitcodes",
                          "--format", "json")
                planned = json.loads(run(*change, "--dry-run").stdout)["commands"]
                self.assertTrue(planned)
                saved = run(*change)
                self.assertEqual(saved.returncode, 2, saved.stderr)  # 2: changed
                result = json.loads(saved.stdout)
                self.assertTrue(result["changed"])
                self.assertTrue(result["verified"])
                # What went out over the network port, as the adapter took it.
                self.assertEqual(result["commands"], planned)
                again = run("read", *self.port_args(kind), "--voltage", VOLTAGE,
                            "--format", "json")
                self.assertEqual(json.loads(again.stdout)["fields"]["shutdown_delay"], wanted)

    def test_rfc2217_sets_4800_8n1_over_the_servers_own_setting(self):
        # A simulator and a server of its own: ser2net's setting for the
        # port is 9600 7E1, so only the program's negotiation can make the
        # line 4800 8N1.
        sim = Sim()
        port = free_port()
        server = Ser2net(self.folder, "speed", {
            "speed": (f"telnet(rfc2217),tcp,127.0.0.1,{port}", sim.device, "9600e71")})
        try:
            read = run("read", "--port", f"rfc2217://127.0.0.1:{port}", "--voltage", VOLTAGE)
        finally:
            server.stop()
            sim.stop()
        self.assertEqual(read.returncode, 0, read.stderr)
        # The simulator prints the settings with the first command after a
        # change: every command came with 4800 8N1.
        seen = [line.split(" line ")[1] for line in sim.log() if " line " in line]
        self.assertEqual(seen, ["4800 8N1"])

    def test_a_second_client_is_told_the_port_is_in_use(self):
        for kind in ("telnet", "raw"):
            with self.subTest(kind=kind):
                port = int(self.addresses[kind].rsplit(":", 1)[1])
                holder = socket.create_connection(("127.0.0.1", port))
                try:
                    time.sleep(0.3)
                    second = run("read", *self.port_args(kind), "--voltage", VOLTAGE)
                finally:
                    holder.close()
                self.assertEqual(second.returncode, 1)
                # The command line names a network port as one, not as a COM port.
                self.assertIn(f"Cannot open {self.addresses[kind]}: in use by another program\n",
                              second.stderr)
                self.assertNotIn("COM port", second.stderr)
                self.assertIn("is in use by another program", second.stderr)
                time.sleep(0.5)  # ser2net frees the port

    def test_open_failures_name_their_reason(self):
        nobody = free_port()
        cases = [
            (["--port", f"rfc2217://127.0.0.1:{nobody}"], "connection refused"),
            (["--port", f"tcp://pellix-ups.invalid:{nobody}"], "was not found"),
            # Without the test's CA the certificate does not verify.
            (["--port", self.addresses["telnet_tls"]], "does not verify"),
            (["--port", self.addresses["raw_tls"]], "does not verify"),
        ]
        firsts = ["connection refused", "no such host", "the TLS handshake failed",
                  "the TLS handshake failed"]
        for (args, reason), first in zip(cases, firsts):
            with self.subTest(args=args):
                started = time.monotonic()
                result = run("read", *args, "--voltage", VOLTAGE)
                self.assertEqual(result.returncode, 1)
                self.assertIn(f"Cannot reach {args[1]}: {first}\n", result.stderr)
                self.assertNotIn("COM port", result.stderr)
                self.assertIn(reason, result.stderr)
                self.assertEqual(result.stdout, "")
                self.assertLess(time.monotonic() - started, 30)

    def test_bad_addresses_are_refused_before_anything_is_opened(self):
        for address in ("rfc2217:/x", "rfc2217://127.0.0.1", "tcp://127.0.0.1:0",
                        "tcp://127.0.0.1:65536", "http://127.0.0.1:80", "tcp://::1:7000"):
            with self.subTest(address=address):
                result = run("read", "--port", address, "--voltage", VOLTAGE)
                self.assertEqual(result.returncode, 64)
                self.assertIn("--port", result.stderr)
                self.assertIn("is not", result.stderr)
                window = run("--com1", address, "--list-ports")
                self.assertEqual(window.returncode, 64)
                self.assertIn("--com1", window.stderr)

    def test_a_ca_file_is_loaded_quietly_and_one_without_a_certificate_refused(self):
        # Loaded once Qt's application object exists: no Qt warning.
        read = run("read", *self.port_args("telnet_tls"), "--voltage", VOLTAGE)
        self.assertEqual(read.returncode, 0, read.stderr)
        self.assertNotIn("QObject::", read.stderr)
        empty = os.path.join(self.folder, "no-certificate.pem")
        with open(empty, "w") as f:
            f.write("not a certificate\n")
        cli = run("read", "--port", self.addresses["telnet_tls"], "--tls-ca", empty,
                  "--voltage", VOLTAGE)
        window = run("--com1", self.addresses["telnet_tls"], "--tls-ca", empty,
                     "-platform", "offscreen")
        for result in (cli, window):
            self.assertEqual(result.returncode, 64, result.stderr)
            self.assertIn("holds no certificate", result.stderr)
            self.assertNotIn("QObject::", result.stderr)

    def test_tls_and_plain_servers_behind_the_other_kind_of_address_are_named(self):
        def plain(kind):
            return self.addresses[kind].replace("+tls://", "://")

        def tls(kind):
            return self.addresses[kind].replace("://", "+tls://")

        cases = [
            # The Telnet offers reach a TLS server: it answers with an alert.
            (plain("telnet_tls"), "the server speaks TLS: use " + self.addresses["telnet_tls"],
             "Cannot open {}: the server speaks TLS\n"),
            # A TLS greeting reaches a Telnet server: it answers with IAC.
            (tls("telnet"), "the server does not speak TLS",
             "Cannot reach {}: the TLS handshake failed: the server does not speak TLS\n"),
        ]
        for address, reason, first in cases:
            with self.subTest(address=address):
                result = run("read", "--port", address, "--tls-ca", self.ca,
                             "--voltage", VOLTAGE)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(first.format(address), result.stderr)
                self.assertNotIn("COM port", result.stderr)
                self.assertIn(reason, result.stderr)
                self.assertNotIn("in use by another program", result.stderr)
                time.sleep(0.5)  # ser2net frees the port

    def test_list_ports_shows_an_address_as_given(self):
        result = run("--list-ports", "--com2", self.addresses["telnet"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(f"COM 2  {self.addresses['telnet']}  (--com2)", result.stdout)

    def test_a_server_that_goes_away_mid_read_is_a_lost_device(self):
        sim = Sim()
        port = free_port()
        server = Ser2net(self.folder, "lost", {
            "lost": (f"telnet(rfc2217),tcp,127.0.0.1,{port}", sim.device, "4800n81")})
        try:
            reader = subprocess.Popen(
                [CONFIG, "read", "--port", f"rfc2217://127.0.0.1:{port}", "--voltage", VOLTAGE],
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                stdin=subprocess.DEVNULL)
            self.assertTrue(sim.wait_for("> R4"), "the read did not get going")
            server.stop()
            out, err = reader.communicate(timeout=30)
        finally:
            server.stop()
            sim.stop()
        self.assertEqual(reader.returncode, 1)
        self.assertEqual(out, "")
        self.assertEqual(err.count("The connection to the UPS was lost"), 1, err)
        self.assertIn("the server closed the connection", err)


if __name__ == "__main__":
    missing = [tool for tool in ("ser2net", "openssl") if shutil.which(tool) is None]
    if missing:
        print("missing: " + ", ".join(missing), file=sys.stderr)
        sys.exit(1 if os.environ.get("CI") == "true" else 77)
    unittest.main()
