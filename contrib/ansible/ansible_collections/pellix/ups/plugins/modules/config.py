#!/usr/bin/python
# -*- coding: utf-8 -*-
# SPDX-License-Identifier: GPL-3.0-or-later
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)
#
# Ansible module pellix.ups.config: brings a Pellix UPS on a server's serial
# line to the settings given, by running the pellix-config command line on
# that server. All the UPS work (the read, the set commands, the read-back)
# is the program's; this module only builds its argument list and turns its
# exit code and JSON output into an Ansible result.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: config
short_description: Set the configuration of a Pellix UPS over its serial line
description:
  - Reads the configuration of the Pellix Sine / Corvane / Tessor UPS on a
    serial device of the managed host, compares it with the settings or the
    profile given, writes only when something differs and then reads the
    unit back to verify what it kept.
  - Runs C(pellix-config save) (with C(settings)) or C(pellix-config apply)
    (with C(profile) or C(profile_content)) on the managed host, always with
    C(--format json) and C(--detailed-exitcodes). Nothing is passed through a
    shell.
  - C(changed) is what the program reports with its exit code 2 (changed
    and verified, or in check mode, something would change). Exit code 1
    fails the task with the program's own message.
version_added: "1.0.0"
options:
  port:
    description:
      - The serial device the UPS is connected to, for example C(/dev/ttyUSB0)
        or a C(/dev/serial/by-id/...) path.
      - Or a serial port on the network, such as a console server's port
        C(rfc2217://console-a.example:7001) (the program sets 4800 8N1 through
        RFC 2217), C(tcp://HOST:PORT) (raw; the server sets the line), or
        either over TLS, C(rfc2217+tls://) and C(tcp+tls://).
    type: str
    required: true
  tls_ca:
    description:
      - A file of CA certificates (PEM) that a TLS port's certificate is
        checked against instead of the system's CAs.
    type: path
  voltage:
    description:
      - The unit's nominal input voltage, one of the voltages the program's
        "INPUT VOLTAGE" dialog offers.
      - Left out with C(settings), the program takes the voltage the unit
        names in its identification (a unit that names none needs it). With a
        profile it may be left out; when given it must equal the profile's
        C(voltage).
    type: int
  settings:
    description:
      - Fields to set, by name (C(upper_limit), C(shutdown_delay),
        C(auto_test), ...), each with a whole number or the text of a choice
        (C(Enable), C(Disable), C(Yes), C(No), ...). Fields not named are
        left as the unit has them.
      - Quote C(Yes) and C(No) in YAML, or they arrive as booleans, which
        this module refuses.
    type: dict
  profile:
    description:
      - Absolute path on the managed host of a profile, the JSON that
        C(pellix-config read --format json) prints.
    type: path
  profile_content:
    description:
      - A profile given as its content (a JSON text or the parsed object),
        usually a file on the controller read with the C(file) lookup (see
        the examples). It is handed to the program on standard input, so
        nothing is copied to the host, and check mode works on a host that
        has never seen the profile.
    type: raw
  any_model:
    description:
      - Apply the profile even when the unit identifies itself differently
        from the profile's C(model).
    type: bool
    default: false
  allow_out_of_range:
    description:
      - Write values outside the ranges the program's window offers for the
        nominal voltage, instead of refusing them.
    type: bool
    default: false
  backup:
    description:
      - Have the program keep the unit's settings as read, before anything is
        sent, in a profile file on the managed host, and return its path as
        C(backup_file). C(pellix-config apply) with that file restores them.
      - When false, the program is told to keep none (C(--no-backup)).
      - Needs a pellix-config that makes backups (its C(--backup) and
        C(--no-backup) options); with an older one C(backup=true) fails the
        task before the unit is touched, and C(backup=false) is what it does
        anyway.
    type: bool
    default: false
  executable:
    description:
      - The pellix-config program. By default C(pellix-config) found on the
        managed host's PATH.
    type: path
notes:
  - Check mode runs the program with C(--dry-run); the unit is read, nothing
    is written, and C(changed) says whether something would be.
  - Diff mode shows the fields that differ, as read and as they are (or
    would be) written.
  - A field the unit does not have (the outlet section of a unit without
    outlet management) is C(null) in a profile and is left alone.
  - C(pellix-config fields) on a host lists every field name with its unit and
    allowed values.
seealso:
  - name: Rolling settings out with Ansible
    description: The fleet guide installed with the package.
    link: file:///usr/share/doc/pellix-config/fleet.md
attributes:
  check_mode:
    support: full
    description: Runs the program with C(--dry-run); the unit is read and nothing is written.
  diff_mode:
    support: full
    description: Shows the fields that differ, as read and as written.
requirements:
  - pellix-config on the managed host, with access to the serial device
    (usually membership in the group C(dialout)).
author:
  - pellix-config developers (@pellix-config)
"""

EXAMPLES = r"""
- name: Limits and shutdown delay of the UPS on the first USB adapter
  pellix.ups.config:
    port: /dev/ttyUSB0
    voltage: 230
    settings:
      upper_limit: 264
      lower_limit: 184
      shutdown_delay: 120
      mute_alarm: "No"

- name: The profile recorded from the reference unit, from the controller
  pellix.ups.config:
    port: /dev/ttyUSB0
    profile_content: "{{ lookup('file', 'profiles/rack-a.json') }}"
    backup: true
  register: ups

- name: Where the unit's settings before the change were kept
  ansible.builtin.debug:
    msg: "Undo with: pellix-config apply --port /dev/ttyUSB0 {{ ups.backup_file }}"
  when: ups.backup_file is defined

- name: A profile already on the host
  pellix.ups.config:
    port: /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K5Z2C-if00-port0
    profile: /etc/pellix-config/ups.json
    executable: /usr/local/bin/pellix-config
"""

RETURN = r"""
changes:
  description: The fields that differed, as the program reports them.
  returned: when the unit was read
  type: list
  elements: dict
  sample: [{"field": "upper_limit", "before": 264, "after": 253}]
commands:
  description: The set commands sent to the unit (in check mode, that would be sent).
  returned: when the unit was read
  type: list
  elements: str
  sample: ["R5=0A50"]
verified:
  description: Whether the unit was read back and kept every value written.
  returned: when the unit was read
  type: bool
dry_run:
  description: Whether the program ran with C(--dry-run) (check mode).
  returned: when the unit was read
  type: bool
backup_file:
  description: The profile file on the managed host that holds the unit's settings as read before the change.
  returned: when C(backup=true) and the program made a backup (also when the task failed after it)
  type: str
  sample: /root/.local/state/pellix-config/backups/20261216T101500Z-ttyUSB0.json
cmd:
  description: The program's argument list.
  returned: always
  type: list
  elements: str
rc:
  description: The program's exit code.
  returned: failed
  type: int
stderr:
  description: What the program wrote on standard error.
  returned: always
  type: str
"""

import json
import os
import re

from ansible.module_utils.basic import AnsibleModule
from ansible.module_utils.six import integer_types, string_types
from ansible_collections.pellix.ups.plugins.module_utils.pellix_config import (
    EXIT_CHANGED,
    EXIT_FAILED,
    EXIT_OK,
    parse_report,
    shown,
    tls_arguments,
)

# Field names are lowercase words joined by "_"; anything else could be
# read as more than a field name in "--set FIELD=VALUE".
FIELD_NAME = re.compile(r"^[a-z][a-z0-9_]*$")


ARGUMENT_SPEC = dict(
    port=dict(type="str", required=True),
    tls_ca=dict(type="path"),
    voltage=dict(type="int"),
    settings=dict(type="dict"),
    profile=dict(type="path"),
    profile_content=dict(type="raw"),
    any_model=dict(type="bool", default=False),
    allow_out_of_range=dict(type="bool", default=False),
    backup=dict(type="bool", default=False),
    executable=dict(type="path"),
)


class ArgumentError(Exception):
    pass


def set_arguments(settings):
    """The "--set FIELD=VALUE" pairs for `settings`, in name order."""
    if not settings:
        raise ArgumentError("settings: name at least one field")
    out = []
    for field in sorted(settings):
        value = settings[field]
        if not isinstance(field, string_types) or not FIELD_NAME.match(field):
            raise ArgumentError("settings: %r is not a field name" % (field,))
        # bool is an int in Python: test it first. An unquoted Yes or No in
        # YAML arrives here as a bool, and "True" would only be refused later
        # with a less helpful message.
        if isinstance(value, bool):
            raise ArgumentError(
                "settings.%s: a boolean (%s); write the choice as text, quoted in YAML"
                ' ("Yes", "No", "Enable", ...)' % (field, value)
            )
        if isinstance(value, integer_types):
            text = str(value)
        elif isinstance(value, string_types):
            text = value
        else:
            raise ArgumentError(
                "settings.%s: a whole number or the text of a choice, not %s"
                % (field, type(value).__name__)
            )
        out += ["--set", "%s=%s" % (field, text)]
    return out


def profile_text(content):
    """The profile to hand over on standard input, as JSON text."""
    if isinstance(content, dict):
        return json.dumps(content)
    if isinstance(content, string_types) and content.strip():
        return content
    raise ArgumentError("profile_content: a profile (a JSON object or its text)")


def build_command(params, executable, check_mode, backups):
    """The program's argument list and the text for its standard input
    (None: nothing to hand over). `backups`: whether the program has
    --backup and --no-backup; None: not known yet, the backup is not
    looked at."""
    stdin = None
    if params.get("settings") is not None:
        if params.get("any_model"):
            raise ArgumentError("any_model applies to a profile, not to settings")
        args = [executable, "save", "--port", params["port"]] + tls_arguments(params)
        if params.get("voltage") is not None:
            args += ["--voltage", str(params["voltage"])]
        args += set_arguments(params["settings"])
        profile = []
    else:
        args = [executable, "apply", "--port", params["port"]] + tls_arguments(params)
        if params.get("voltage") is not None:
            args += ["--voltage", str(params["voltage"])]
        if params.get("any_model"):
            args.append("--any-model")
        if params.get("profile") is not None:
            # An absolute path: "-" (the program's standard input) or a name
            # that starts with "-" is then a file name and nothing else.
            profile = [os.path.abspath(params["profile"])]
        else:
            stdin = profile_text(params.get("profile_content"))
            profile = ["-"]
    if params.get("allow_out_of_range"):
        args.append("--allow-out-of-range")
    if backups is None:
        pass
    elif params.get("backup") and not backups:
        raise ArgumentError(
            "backup: this pellix-config makes no backups (it has no --backup option); "
            "nothing was sent"
        )
    if backups and not params.get("backup"):
        args.append("--no-backup")
    if check_mode:
        args.append("--dry-run")
    return args + ["--detailed-exitcodes", "--format", "json"] + profile, stdin


def has_backups(help_text):
    """Whether a `save --help` text offers the backup options."""
    return re.search(r"(^|[\s\[])--no-backup\b", help_text) is not None


# The words a pellix-config package lists in its features file (one a line)
# for what that program does; "save-backup": save has --backup and
# --no-backup.
FEATURE_BACKUP = "save-backup"


def installed_features(executable):
    """The features the program's package lists, from
    ../share/pellix-config/features beside the program's resolved path (a
    /usr/bin link to it finds the package it belongs to), or None where there
    is no such file: an older program, or one run from its build tree."""
    program = os.path.realpath(executable)
    path = os.path.join(os.path.dirname(os.path.dirname(program)), "share", "pellix-config",
                        "features")
    try:
        with open(path) as f:
            text = f.read()
    except (IOError, OSError, UnicodeDecodeError):
        return None
    words = set()
    for line in text.splitlines():
        line = line.strip()
        if line and not line.startswith("#"):
            words.add(line)
    return words


def offers_backups(module, executable):
    """Whether this program makes backups (and so needs --no-backup when none
    is wanted): an older pellix-config has neither option. Its package's
    features file says so without starting it; without one the program is
    asked for its `save --help`."""
    features = installed_features(executable)
    if features is not None:
        return FEATURE_BACKUP in features
    help_rc, help_text, dummy = module.run_command([executable, "save", "--help"])
    return help_rc == 0 and has_backups(help_text)


def backup_path(report):
    """The backup file a report names, or None."""
    backup = report.get("backup")
    if isinstance(backup, dict):
        backup = backup.get("path")
    return backup if isinstance(backup, string_types) and backup else None


def map_result(rc, stdout, stderr, port, want_diff):
    """(failed, result) for one run of the program."""
    result = {"stderr": stderr, "changed": False}
    port = shown(port)
    report = parse_report(stdout) if stdout.strip() else None
    if report is not None:
        for key, name in (("diff", "changes"), ("commands", "commands")):
            result[name] = report.get(key, [])
        for key in ("verified", "dry_run"):
            result[key] = bool(report.get(key, False))
        # Kept even when the run fails: the unit may have changed after it.
        backup = backup_path(report)
        if backup:
            result["backup_file"] = backup

    if rc == EXIT_FAILED:
        message = shown(stderr.strip()) or "pellix-config failed and gave no reason"
        result["msg"] = message
        # A failure after set commands went out (a value the unit did not
        # keep) has changed the unit all the same.
        result["changed"] = bool(report and report.get("changed") is True)
        return True, result
    if rc not in (EXIT_OK, EXIT_CHANGED):
        result["msg"] = "pellix-config ended with exit code %s%s" % (
            rc,
            ": " + shown(stderr.strip()) if stderr.strip() else "",
        )
        # Stopped by a signal during a save, the unit may hold what went out.
        result["changed"] = bool(report and report.get("changed") is True)
        return True, result
    if report is None:
        result["msg"] = "pellix-config printed no JSON report: %s" % (shown(repr(stdout[:200])),)
        return True, result
    changed = rc == EXIT_CHANGED
    if report.get("changed") is not changed:
        result["msg"] = "pellix-config ended with exit code %d but reported changed=%s" % (
            rc,
            json.dumps(report.get("changed")),
        )
        return True, result

    result["changed"] = changed
    if want_diff:
        changes = result["changes"]
        state = "would be written" if result["dry_run"] else "as written"
        result["diff"] = {
            "before_header": "UPS on %s, as read" % port,
            "after_header": "UPS on %s, %s" % (port, state),
            "before": dict((c.get("field"), c.get("before")) for c in changes),
            "after": dict((c.get("field"), c.get("after")) for c in changes),
        }
    return False, result


def main():
    module = AnsibleModule(
        argument_spec=ARGUMENT_SPEC,
        mutually_exclusive=[("settings", "profile", "profile_content")],
        required_one_of=[("settings", "profile", "profile_content")],
        supports_check_mode=True,
    )
    params = module.params
    if not params["port"]:
        module.fail_json(msg="port: name the serial device")
    executable = params["executable"] or module.get_bin_path("pellix-config", required=True)
    try:
        # Everything but the backup is checked before anything runs.
        build_command(params, executable, module.check_mode, None)
        backups = offers_backups(module, executable)
        args, stdin = build_command(params, executable, module.check_mode, backups)
    except ArgumentError as error:
        module.fail_json(msg=str(error))

    rc, stdout, stderr = module.run_command(args, data=stdin)
    failed, result = map_result(rc, stdout, stderr, params["port"], module._diff)
    result["cmd"] = args
    if failed:
        # Only a failure carries the exit code: Ansible fails any task whose
        # result has a non-zero "rc", and 2 is this program's "changed".
        result["rc"] = rc
        module.fail_json(**result)
    module.exit_json(**result)


if __name__ == "__main__":
    main()
