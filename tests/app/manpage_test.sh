#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The manual pages render with man -l at a common width, groff finds
# nothing to warn about in them (all warnings on), no section comes twice,
# and the program's page has its ENVIRONMENT and FILES. Skips (77) where the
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
    # Each section once: a reader who finds FILES looks no further.
    repeated=$(grep -E '^\.SH ' "$page" | sort | uniq -d)
    if [ -n "$repeated" ]; then
        echo "FAIL: $page has these sections more than once: $repeated"
        status=1
    fi
    # The program's page says which variables it reads and which files it uses.
    if [ "$(basename "$page")" = pellix-config.1 ]; then
        for section in ENVIRONMENT FILES; do
            grep -qx "\.SH $section" "$page" || {
                echo "FAIL: $page has no $section section"
                status=1
            }
        done
    fi
    out=$(groff -ww -z -man "$page" 2>&1)
    if [ -n "$out" ]; then
        echo "FAIL: groff -ww -z $page: $out"
        status=1
    fi
done
exit $status
