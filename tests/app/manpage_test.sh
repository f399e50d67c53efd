#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The manual pages render with man -l at a common width, and groff finds
# nothing to warn about in them (all warnings on). Skips (77) where the
# tools are missing.
set -u
for tool in man groff; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
status=0
for page in "$@"; do
    out=$(MANWIDTH=80 LC_ALL=C.UTF-8 man -l "$page" 2>&1 >/dev/null)
    if [ -n "$out" ]; then
        echo "FAIL: man -l $page: $out"
        status=1
    fi
    if ! MANWIDTH=80 LC_ALL=C.UTF-8 man -l "$page" 2>/dev/null | grep -q 'EXIT STATUS\|OPTIONS'; then
        echo "FAIL: man -l $page rendered no OPTIONS or EXIT STATUS section"
        status=1
    fi
    out=$(groff -ww -z -man "$page" 2>&1)
    if [ -n "$out" ]; then
        echo "FAIL: groff -ww -z $page: $out"
        status=1
    fi
done
exit $status
