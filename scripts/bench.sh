#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Measures pellix-config side by side with its yardsticks, in one run, and
# prints ratios (an absolute time alone says little on a busy machine):
#   - a read and a save over a pseudo-terminal against pellix-ups-sim, against
#     the floor of one command per 200 ms tick;
#   - start-up to the first window, CPU time and peak memory, against a bare
#     Qt Widgets window, under Xvfb and offscreen, in interleaved runs;
#   - wake-ups and CPU while left alone: at the start-up dialog, in the main
#     window, and connected after a read;
#   - a flood without LF, idle and with a box open: memory and click times;
#   - the link's own CPU per read+save pair, the fakes' share taken off;
#   - the command line's start-up (--version, fields, ports, a read), CPU time
#     and peak memory, against a Qt Core + Network program, interleaved.
# Builds what it needs with the `bench` preset (release with the benchmarks,
# in build-bench/); installs only what scripts/install-deps.sh installs.
#   scripts/bench.sh            the full run (about ten minutes)
#   scripts/bench.sh --quick    short spans, for a first look
# docs/performance.md holds the figures of a full run.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=15 idle=60 flood=30 rounds=5 pairs=20000
for arg in "$@"; do
    case "$arg" in
        --quick) runs=5 idle=5 flood=5 rounds=2 pairs=2000 ;;
        *) echo "bench.sh: unknown option $arg (known: --quick)" >&2; exit 2 ;;
    esac
done

scripts/install-deps.sh --test
cmake --preset bench >/dev/null
cmake --build --preset bench -j"$(nproc)"

export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
build=build-bench
program=$build/src/qt/app/pellix-config
bench=$build/tests/bench
perf=$build/tests/perf
# Xvfb with the screen the windows were laid out for; Qt's X11 platform.
xvfb() { xvfb-run -a -s "-screen 0 1280x1024x24" env -u QT_QPA_PLATFORM "$@"; }

echo "== pellix-config $(git describe --always --dirty 2>/dev/null || echo '?'), $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo
"$perf/perf-read" --rounds "$rounds"
echo
# The bare window is the yardstick; the one with a line of text shows what
# any window with text pays on top. PELLIX_STARTUP_AGAINST, the path of
# another build's pellix-config (copied under another name, say the one
# before a change), adds it to the same interleaved runs.
against=()
if [[ -n "${PELLIX_STARTUP_AGAINST:-}" ]]; then against=("$PELLIX_STARTUP_AGAINST"); fi
QT_QPA_PLATFORM=offscreen "$bench/startup-bench" "$runs" "$bench/libfirst-shown.so" offscreen \
    "$program" "$bench/bare-window" "$bench/text-window" "${against[@]}"
xvfb "$bench/startup-bench" "$runs" "$bench/libfirst-shown.so" "xcb, Xvfb" \
    "$program" "$bench/bare-window" "$bench/text-window" "${against[@]}"
echo
xvfb "$perf/perf-idle" --seconds "$idle"
echo
xvfb "$perf/perf-flood" --seconds "$flood"
echo
"$bench/link-bench" "$pairs"

# --- The command line's start-up -----------------------------------------------
# pellix-config's commands against a Qt Core + Network program that prints a
# version line (core-version), in turns: the command line maps nothing of
# the window, so each should cost about what that program costs.
echo
"$bench/cli-bench" "$runs" "$build/sim/pellix-ups-sim" "$bench/core-version" "$program"
