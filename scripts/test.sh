#!/usr/bin/env bash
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

# `default`: debug with tests, in build-default/.
stage "Build: preset default (build-default/)"
cmake --preset default >/dev/null
cmake --build --preset default -j"$jobs"
stage "Tests: preset default"
ctest --preset default -j"$jobs"

# `asan`: the same suite built with -fsanitize=address,undefined, in
# build-asan/; the test preset turns leak detection on and leaves out the
# package check (it would only make and check the package a second time).
stage "Build: preset asan (build-asan/)"
cmake --preset asan >/dev/null
cmake --build --preset asan -j"$jobs"
stage "Tests: preset asan (AddressSanitizer, UndefinedBehaviorSanitizer, leaks)"
ctest --preset asan -j"$jobs"

# `fuzz`: the libFuzzer targets, each run from its seed corpus for a short,
# fixed time.
stage "Build: preset fuzz (build-fuzz/)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$jobs"
stage "Tests: preset fuzz (short fuzz runs)"
ctest --preset fuzz -j"$jobs"

stage "All stages passed"
