#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs one of this folder's Python tests (its file name is the first argument)
# with the Python that ansible-playbook runs on: the tests import ansible, and
# the playbook test runs ansible-playbook itself.
# Without ansible-playbook the test is skipped (77), except under CI=true:
# there scripts/install-deps.sh --test has installed it, so missing is a fault.
set -uo pipefail
here=$(cd "${0%/*}" && pwd)
test=$1
shift

if ! playbook=$(command -v ansible-playbook); then
    if [ "${CI:-}" = true ]; then
        echo "FAIL: no ansible-playbook (scripts/install-deps.sh --test installs ansible-core)"
        exit 1
    fi
    echo "no ansible-playbook: skipped (scripts/install-deps.sh --test installs ansible-core)"
    exit 77
fi
# "python version = 3.11.2 (main, ...) [GCC 12.2.0] (/usr/bin/python3)"
python=$("$playbook" --version | sed -n 's/^ *python version = .*(\([^()]*\))$/\1/p')
[ -x "$python" ] || { echo "FAIL: cannot tell ansible-playbook's Python from its --version"; exit 1; }
exec "$python" "$here/$test" -v "$@"
