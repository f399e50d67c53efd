#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds pellix-config with its tests and runs every test; then builds and
# runs the same suite again under AddressSanitizer, UndefinedBehaviorSanitizer
# and leak detection; then the fuzz targets' short runs. Installs what is missing first. Each stage says what it
# does; the first stage that fails ends the script with a failure (CTest's
# summary above it names the failed tests). Safe to run again: every stage
# reuses its build folder.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
started=$SECONDS

current=""
stage() {
    current=$1
    printf '\n==== %s  [%s, %dm%02ds in] ====\n' "$1" "$(date -u +%H:%M:%S)" \
        $(((SECONDS - started) / 60)) $(((SECONDS - started) % 60))
}

# The GUI tests point Qt at a private runtime folder of their own; the other
# programs the suites start get this one (removed at the end if made here).
made_runtime_dir=""
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    XDG_RUNTIME_DIR=$(mktemp -d)
    export XDG_RUNTIME_DIR
    made_runtime_dir=$XDG_RUNTIME_DIR
fi

finish() {
    local status=$?
    [ -z "$made_runtime_dir" ] || rm -rf "$made_runtime_dir"
    if [ "$status" -ne 0 ]; then
        printf '\n==== FAILED: %s (exit status %d) ====\n' "${current:-start}" "$status" >&2
    fi
    exit "$status"
}
trap finish EXIT

stage "Dependencies (scripts/install-deps.sh --test)"
scripts/install-deps.sh --test

# Builds preset $1 in build-$1/ and runs its tests ($2 says what they are).
build_and_test() {
    stage "Build: preset $1 (build-$1/)"
    cmake --preset "$1" >/dev/null
    cmake --build --preset "$1" -j"$jobs"
    stage "Tests: preset $1 ($2)"
    ctest --preset "$1" -j"$jobs"
}

# `default`: debug with tests.
build_and_test default "the whole suite"
# `asan`: the same suite built with -fsanitize=address,undefined; the test
# preset turns leak detection on and leaves out the package check (it would
# only make and check the package a second time).
build_and_test asan "AddressSanitizer, UndefinedBehaviorSanitizer, leaks"
# `fuzz`: the libFuzzer targets, each run from its seed corpus for a short,
# fixed time.
build_and_test fuzz "short fuzz runs"

stage "All stages passed"
