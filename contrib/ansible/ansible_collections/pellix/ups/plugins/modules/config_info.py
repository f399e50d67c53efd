#!/usr/bin/python
# -*- coding: utf-8 -*-
# SPDX-License-Identifier: GPL-3.0-or-later
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)
#
# Ansible module pellix.ups.config_info: reads the configuration of a Pellix
# UPS on a server's serial line, by running "pellix-config read --format
# json" on that server, and returns the profile it prints. It runs nothing
# else: a read sends the unit only queries, so the module changes nothing,
# in check mode or not.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: config_info
short_description: Read the configuration of a Pellix UPS over its serial line
description:
  - Reads the Pellix Sine / Corvane / Tessor UPS on a serial device of the
    managed host and returns its settings as a profile, the JSON that
    C(pellix-config read --format json) prints and that M(pellix.ups.config)
    applies (its C(profile_content)).
  - Runs C(pellix-config read --format json) on the managed host, nothing
    else; the read sends the unit only queries, so nothing is ever written
    and the task is never C(changed). Nothing is passed through a shell.
  - A unit that cannot be read (a port that will not open or is in use, a
    unit that does not answer, answers C(NK) or is not a Pellix unit) fails
    the task with the program's own message.
version_added: "1.1.0"
options:
  port:
    description:
      - The serial device the UPS is connected to, for example C(/dev/ttyUSB0)
        or a C(/dev/serial/by-id/...) path.
      - Or a serial port on the network, such as a console server's port
        C(rfc2217://console-a.example:7001), C(tcp://HOST:PORT), or either
        over TLS, C(rfc2217+tls://) and C(tcp+tls://), as M(pellix.ups.config)
        takes it.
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
        "INPUT VOLTAGE" dialog offers. The ranges of the settings the
        program reads depend on it.
      - When left out, the program takes the nominal voltage the unit names
        in its identification. An older pellix-config that cannot do that
        refuses the read without it, and the task fails with its message.
    type: int
  executable:
    description:
      - The pellix-config program. By default C(pellix-config) found on the
        managed host's PATH.
    type: path
notes:
  - The profile returned names the unit's model as it identifies itself;
    M(pellix.ups.config) applies it only to units of that model unless told
    C(any_model=true).
  - A field the unit does not have (the outlet section of a unit without
    outlet management) is C(null) in the profile.
seealso:
  - module: pellix.ups.config
  - name: Rolling settings out with Ansible
    description: The fleet guide installed with the package.
    link: file:///usr/share/doc/pellix-config/fleet.md
attributes:
  check_mode:
    support: full
    description: Reads the unit in check mode too; the read sends only queries.
  diff_mode:
    support: none
    description: Nothing is ever changed, so there is no difference to show.
requirements:
  - pellix-config on the managed host, with access to the serial device
    (usually membership in the group C(dialout)).
author:
  - pellix-config developers (@pellix-config)
"""

EXAMPLES = r"""
- name: Read the UPS on the first USB adapter
  pellix.ups.config_info:
    port: /dev/ttyUSB0
  register: ups

- name: Its model, nominal voltage and shutdown delay
  ansible.builtin.debug:
    msg: "{{ ups.model }}, {{ ups.voltage }} V, shuts down after {{ ups.fields.shutdown_delay }} s"

- name: Keep every unit's settings on the controller, one profile per host
  ansible.builtin.copy:
    content: "{{ ups.profile | to_nice_json }}"
    dest: "profiles/{{ inventory_hostname }}.json"
    mode: "0644"
  delegate_to: localhost

- name: A unit behind a console server, with its nominal voltage given
  pellix.ups.config_info:
    port: rfc2217+tls://console-a.example:7001
    tls_ca: /etc/pellix-config/console-ca.pem
    voltage: 230
    executable: /usr/local/bin/pellix-config
  register: rack_a1
"""

RETURN = r"""
profile:
  description:
    - The unit's settings as a profile, exactly as C(pellix-config read --format json)
      prints it; M(pellix.ups.config) applies it as C(profile_content).
  returned: success
  type: dict
  sample:
    format: 1
    model: "PELLIX SIl 2000VA 230V"
    voltage: 230
    fields: {"upper_limit": 264, "shutdown_delay": 120, "auto_test": "Enable"}
    registers: {"R5": "0A50"}
model:
  description: The unit's identification, the profile's C(model).
  returned: success
  type: str
  sample: "PELLIX SIl 2000VA 230V"
voltage:
  description: The nominal voltage the settings were read for, the profile's C(voltage).
  returned: success
  type: int
  sample: 230
fields:
  description:
    - Every setting by name with its value as read, the profile's C(fields).
      C(pellix-config fields) lists the names with their units and allowed values.
  returned: success
  type: dict
  sample: {"upper_limit": 264, "shutdown_delay": 120, "auto_test": "Enable", "turn_on_delay": null}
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

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.pellix.ups.plugins.module_utils.pellix_config import (
    EXIT_OK,
    failure_message,
    parse_report,
    program,
    shown,
    tls_arguments,
)

ARGUMENT_SPEC = dict(
    port=dict(type="str", required=True),
    tls_ca=dict(type="path"),
    voltage=dict(type="int"),
    executable=dict(type="path"),
)


def build_command(params, executable):
    """The read's argument list: the same in check mode, since a read
    writes nothing."""
    args = [executable, "read", "--port", params["port"]] + tls_arguments(params)
    if params.get("voltage") is not None:
        args += ["--voltage", str(params["voltage"])]
    return args + ["--format", "json"]


def map_result(rc, stdout, stderr):
    """(failed, result) for one run of the read."""
    result = {"stderr": stderr, "changed": False}
    if rc != EXIT_OK:
        result["msg"] = failure_message(rc, stderr)
        return True, result
    profile = parse_report(stdout)
    if profile is None or not isinstance(profile.get("fields"), dict):
        result["msg"] = "pellix-config printed no profile: %s" % (shown(repr(stdout[:200])),)
        return True, result
    result["profile"] = profile
    for key in ("model", "voltage", "fields"):
        result[key] = profile.get(key)
    return False, result


def main():
    module = AnsibleModule(argument_spec=ARGUMENT_SPEC, supports_check_mode=True)
    params = module.params
    if not params["port"]:
        module.fail_json(msg="port: name the serial device")
    args = build_command(params, program(module))
    rc, stdout, stderr = module.run_command(args)
    failed, result = map_result(rc, stdout, stderr)
    result["cmd"] = args
    if failed:
        result["rc"] = rc
        module.fail_json(**result)
    module.exit_json(**result)


if __name__ == "__main__":
    main()
