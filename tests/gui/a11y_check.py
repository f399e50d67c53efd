#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""What a screen reader sees of pellix-config, checked over AT-SPI.

Starts `pellix-config --demo` (the simulated UPS on a pseudo-terminal behind
"COM 1"; COM 2..4 point at devices that do not exist), then, only through the
accessibility bus, as a screen-reader user would:
  - checks that every edit box, choice box, spinner arrow, button and radio
    button has a name, and that no two of them read the same, and that each
    spinner is a spin button with its range;
  - chooses "230 Voltage", OK, "COM 1", Connect, waits for the read, writes
    a shutdown delay as voice control does (EditableText), Save Config, waits
    for the save, reads the configuration back (the UPS must hold the value
    written), and DisConnect, which must end the program.

Needs a display and a session bus with the accessibility registry. Run it as
    dbus-run-session -- xvfb-run -a /usr/bin/python3 a11y_check.py PELLIX_CONFIG
Exit status 0: all checks passed; 1: a check failed; 77: cannot run here.
"""

import os
import subprocess
import sys
import tempfile
import time

try:
    import pyatspi
except ImportError:
    print("SKIP: python3-pyatspi is not installed")
    sys.exit(77)

BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
TIMEOUT = 10.0

failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)


def wait_for(predicate, what, timeout=TIMEOUT):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            value = predicate()
        except Exception:  # the tree changes under us while windows come and go
            value = None
        if value:
            return value
        time.sleep(0.1)
    raise RuntimeError("timed out waiting for " + what)


def walk(node):
    yield node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def find_app(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == name:
            return app
    return None


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def window(app, title):
    for i in range(app.childCount):
        w = app.getChildAtIndex(i)
        if w is not None and w.name == title and showing(w):
            return w
    return None


def find(root, role, name):
    for node in walk(root):
        if node.getRoleName() == role and node.name == name:
            return node
    return None


def press(root, role, name):
    node = wait_for(lambda: find(root, role, name), "%s %r" % (role, name))
    action = node.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    for wanted in ("Press", "Toggle"):
        if wanted in names:
            action.doAction(names.index(wanted))
            return
    raise RuntimeError("%s %r offers no press (%s)" % (role, name, names))


def spoken(node):
    """What a screen reader announces: the control's name, or for a choice box
    (whose name is its text on this platform) the label it is labelled by."""
    if node.getRoleName() == "combo box":
        for relation in node.getRelationSet():
            if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
                return relation.getTarget(0).name
        return ""
    return node.name


def check_names(main):
    roles = {"text", "combo box", "push button", "radio button"}
    names = {}
    for node in walk(main):
        role = node.getRoleName()
        if role not in roles:
            continue
        parent = node.parent
        if role == "text" and parent is not None and parent.getRoleName() == "combo box":
            continue  # the edit field of a choice box: the box itself is checked
        name = spoken(node)
        check(bool(name), "%s has a name (%r)" % (role, name))
        if name:
            check(name not in names, "%r is read once only" % name)
            names[name] = role
    counts = {}
    for role in names.values():
        counts[role] = counts.get(role, 0) + 1
    print("     named controls by role:", counts)
    check(counts.get("combo box") == 14, "14 choice boxes named")
    check(counts.get("text") == 4, "4 edit boxes named")
    # 7 buttons and 4 spinner arrows
    check(counts.get("push button") == 11, "11 buttons named (spinner arrows included)")
    check(counts.get("radio button") == 4, "4 port choices named")
    for expected in ("Shutdown when overload, operating on commercial power",
                     "Shutdown when overload, operating on battery",
                     "Set upper limit of input voltage...",
                     "Time delay to shutdown UPS up",
                     "turn on delay time (0-4000 sec) down"):
        check(expected in names, "%r is there" % expected)
    # Each pair of arrows is one spin button with the spinner's range.
    spinners = {node.name: node for node in walk(main) if node.getRoleName() == "spin button"}
    for name, low, high in (("Time delay to shutdown UPS", 1, 600),
                            ("turn on delay time (0-4000 sec)", 0, 4000)):
        node = spinners.get(name)
        check(node is not None, "spin button %r is there" % name)
        if node is not None:
            value = node.queryValue()
            check((value.minimumValue, value.maximumValue) == (low, high),
                  "spin button %r runs from %d to %d" % (name, low, high))


def status(main):
    for node in walk(main):
        if node.getRoleName() == "status bar":
            return node.name
    return ""


def main():
    program = sys.argv[1] if len(sys.argv) > 1 else "pellix-config"
    if not os.environ.get("DISPLAY") or not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        print("SKIP: needs DISPLAY and a session bus (see the top of this file)")
        return 77
    if not os.path.exists(BUS_LAUNCHER):
        print("SKIP: no accessibility bus launcher")
        return 77

    env = dict(os.environ)
    env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
    env.setdefault("XDG_RUNTIME_DIR", tempfile.mkdtemp(prefix="pellix-a11y-"))
    launcher = subprocess.Popen([BUS_LAUNCHER, "--launch-immediately"], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(0.5)
    args = [program, "--demo"] + sum(
        (["--com%d" % n, "/nonexistent/pellix-a11y-com%d" % n] for n in (2, 3, 4)), [])
    app_process = subprocess.Popen(args, env=env, stdout=subprocess.PIPE, text=True)
    try:
        print("     " + app_process.stdout.readline().strip())
        app = wait_for(lambda: find_app("pellix-config"), "the program on the accessibility bus")
        dialog = wait_for(lambda: window(app, "INPUT VOLTAGE"), "the INPUT VOLTAGE dialog")
        check(True, "the first window is %r" % dialog.name)
        for entry in ("100 Voltage", "240 Voltage", "OK", "Cancel"):
            role = "push button" if entry in ("OK", "Cancel") else "radio button"
            check(find(dialog, role, entry) is not None, "%s %r in the dialog" % (role, entry))
        press(dialog, "radio button", "230 Voltage")
        press(dialog, "push button", "OK")

        title = "Pellix Sine / Corvane / Tessor Characteristics v1.07"
        main_window = wait_for(lambda: window(app, title), "the main window")
        check(True, "the main window is %r" % main_window.name)
        check_names(main_window)

        press(main_window, "radio button", "COM 1")
        press(main_window, "push button", "Connect")
        wait_for(lambda: status(main_window).endswith(" Reading data from UPS completed"),
                 "the read from the demo UPS")
        check(True, "demo read: status bar reads %r" % status(main_window))
        upper = find(main_window, "text", "Upper limit of input voltage")
        text = upper.queryText()
        check(text.getText(0, -1) == "288", "upper limit shows 288 after the read")

        delay = find(main_window, "text", "Time delay to shutdown UPS")
        delay.queryEditableText().setTextContents("77")
        check(delay.queryText().getText(0, -1) == "77", "shutdown delay written as 77")

        press(main_window, "push button", "Save Config")
        wait_for(lambda: status(main_window).endswith(" Saving Complete (verified)"),
                 "the save to the demo UPS, read back")
        check(True, "demo save: status bar reads %r" % status(main_window))
        check(delay.queryText().getText(0, -1) == "77", "shutdown delay still 77 after the save")

        press(main_window, "push button", "Read Config")
        wait_for(lambda: status(main_window).endswith(" Reading data from UPS completed"),
                 "the read after the save")
        check(delay.queryText().getText(0, -1) == "77", "the UPS holds the shutdown delay 77")

        press(main_window, "push button", "DisConnect")
        try:
            app_process.wait(timeout=TIMEOUT)
            check(app_process.returncode == 0, "DisConnect ends the program (exit status %d)"
                  % app_process.returncode)
        except subprocess.TimeoutExpired:
            check(False, "DisConnect ends the program")
    except RuntimeError as error:
        check(False, str(error))
        try:
            for i in range(app.childCount):
                w = app.getChildAtIndex(i)
                print("     window %r showing=%s" % (w.name, showing(w)))
                if showing(w):
                    print("     ... reads: %r" % [n.name for n in walk(w) if n.name][:12])
        except Exception:
            pass
    finally:
        if app_process.poll() is None:
            app_process.kill()
            app_process.wait()
        launcher.terminate()
        launcher.wait()

    print("%d check(s) failed" % len(failures) if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
