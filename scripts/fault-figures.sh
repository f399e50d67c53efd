#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The fault matrix's figures, one row at a time: each case run alone in its
# own process under /usr/bin/time, so CPU and peak memory are the case's own
# (plus the test program's start, a few milliseconds and some 10 MB).
#
#   scripts/fault-figures.sh [build dir]     (default: build-test)
#
# Prints one line per case: wall time, CPU (user + system), peak resident
# memory, and the case's own "[ measure ]" and "[ sees ]" lines.
set -euo pipefail
build=${1:-build-test}
e2e="$build/tests/e2e"
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}

rows=(
    "e2e-tests SilentUps.*"
    "e2e-tests Sequences/HangUp.*/MidRead"
    "e2e-tests Sequences/HangUp.*/MidSave"
    "e2e-fault-matrix */HangUpWhileIdle"
    "e2e-fault-matrix */OneByteEvery3ms"
    "e2e-fault-matrix */OneByteEvery10ms"
    "e2e-fault-matrix */ControlNulAnd8BitAroundReplies"
    "e2e-fault-matrix */OneMegabyteLineWithoutLineEnd"
    "e2e-fault-matrix */FloodWhileIdle"
    "e2e-fault-matrix */FloodWhileTheModelMessageIsOpen"
    "e2e-tests ModalBox.FloodWhileTheModelMessageIsOpenKeepsMemoryFlat"
    "e2e-fault-matrix */Replies150msLate"
    "e2e-trust-tests LateUnit.*"
    "e2e-fault-matrix */Replies450msLate"
    "e2e-fault-matrix */DuplicatedRepliesInOneBatch"
    "e2e-fault-matrix */DuplicatedReplies40msApart"
    "e2e-fault-matrix */NKToEverything"
    "e2e-fault-matrix */AnswersForTheWrongRegister"
    "e2e-trust-tests Units/FailedSave.*/Ignored"
    "e2e-fault-matrix Paths/*/MissingPath"
    "e2e-fault-matrix Paths/*/DevNull"
    "e2e-fault-matrix Paths/*/RegularFile"
    "e2e-fault-matrix Paths/*/Directory"
    "e2e-fault-matrix Paths/*/LockedDevice"
    "e2e-tests Reads/SharedDevice.*"
    "e2e-fault-matrix */WindowClosedMidRead"
    "e2e-fault-matrix */WindowClosedMidSave"
)

printf '%-60s %8s %8s %8s  %s\n' case wall_s cpu_s peak_MB result
for row in "${rows[@]}"; do
    read -r program filter <<<"$row"
    out=$(mktemp)
    times=$(mktemp)
    result=ok
    /usr/bin/time -o "$times" -f '%e %U %S %M' "$e2e/$program" --gtest_filter="$filter" \
        >"$out" 2>&1 || result=FAILED
    read -r wall user sys peak <"$times"
    printf '%-60s %8s %8.2f %8d  %s\n' "$program $filter" "$wall" \
        "$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')" $((peak / 1024)) "$result"
    grep -aE '^\[ (measure|sees) ' "$out" | sed 's/^/    /' || true
    rm -f "$out" "$times"
done
