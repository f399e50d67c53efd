#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds pellix-config and starts it. With no arguments it starts with the
# built-in simulated UPS on COM 1 (--demo); any arguments go to the program
# instead, e.g.  scripts/run.sh --com1 /dev/ttyUSB0  or  scripts/run.sh --help.
# Without a display the program says what is missing; --help and --version
# need none.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
# The `release` preset (CMakePresets.json) builds into build-release/.
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)"

export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
if [ $# -eq 0 ]; then
    set -- --demo
fi
exec build-release/src/qt/app/pellix-config "$@"
