#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a program with a planted fault and passes only when the program fails
# and its output names the fault:
#   expect_report.sh PATTERN PROGRAM [ARGS...]
set -uo pipefail

pattern=$1
shift
output=$("$@" 2>&1)
status=$?
printf '%s\n' "$output"
if [ "$status" -eq 0 ]; then
    echo "FAIL: $(basename "$1") ended with status 0; the planted fault must fail it"
    exit 1
fi
if ! grep -qF -- "$pattern" <<<"$output"; then
    echo "FAIL: no \"$pattern\" in the output of $(basename "$1") (status $status)"
    exit 1
fi
echo "ok: \"$pattern\", status $status"
