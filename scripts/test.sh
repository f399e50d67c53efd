#!/usr/bin/env bash
# Builds pellix-config with its tests and runs every test, ending with
# CTest's summary. Installs what is missing first.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --test
# The `default` preset (CMakePresets.json): debug with tests, in build-default/.
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)"

export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
ctest --preset default --output-on-failure -j"$(nproc)"
