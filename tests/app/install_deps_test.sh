#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks scripts/install-deps.sh (its path is the first argument):
#  1. every package it names is a real package: a virtual name (one another
#     package only provides) never shows as installed, so the script would
#     try to install it on every run;
#  2. with everything installed it succeeds without calling apt-get or sudo
#     (both replaced here by stand-ins that record the call and fail).
# Exits 77 (skipped) where it cannot tell: no apt, no package lists, or not
# everything installed.
set -uo pipefail
script=$1
export LC_ALL=C

command -v apt-cache >/dev/null && command -v dpkg-query >/dev/null || {
    echo "no apt-cache or dpkg-query: not a Debian system"
    exit 77
}
# Every run of the script goes through stand-ins for apt-get and sudo.
stand_ins=$(mktemp -d)
trap 'rm -rf "$stand_ins"' EXIT
for tool in apt-get apt sudo; do
    printf '#!/bin/sh\necho "%s $*" >>"%s/called"\nexit 1\n' "$tool" "$stand_ins" \
        >"$stand_ins/$tool"
    chmod +x "$stand_ins/$tool"
done
run_script() { PATH="$stand_ins:$PATH" bash "$script" "$@"; }

packages=$(run_script --test --list) && [ ! -e "$stand_ins/called" ] ||
    { echo "FAIL: install-deps.sh --test --list did not just list"; exit 1; }

failed=0
unknown=0
# One apt-cache call for all (each call reads the whole cache): a virtual
# name is known to apt but has no record of its own.
# shellcheck disable=SC2086 # one argument per package
records=$(apt-cache show --no-all-versions $packages 2>/dev/null | grep '^Package: ')
for p in $packages; do
    grep -qx "Package: $p" <<<"$records" && continue
    provided_by=$(apt-cache showpkg "$p" 2>/dev/null | sed -n '/^Reverse Provides:/,$p' | sed 1d)
    if [ -n "$provided_by" ]; then
        echo "FAIL: $p is not a real package, only provided by: $(echo $provided_by)"
        failed=1
    elif compgen -G '/var/lib/apt/lists/*_Packages*' >/dev/null; then
        echo "FAIL: $p is no package apt knows"
        failed=1
    else
        echo "apt does not know $p, but it has no package lists (apt-get update) to ask"
        unknown=1
    fi
done

not_installed=()
for p in $packages; do
    case "$(dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null)" in
        *"install ok installed"*) ;;
        *) not_installed+=("$p") ;;
    esac
done

if [ ${#not_installed[@]} -eq 0 ]; then
    for args in "" "--test"; do
        # shellcheck disable=SC2086 # an empty $args is no argument
        if ! run_script $args; then
            echo "FAIL: install-deps.sh $args failed with everything installed"
            failed=1
        fi
    done
    if [ -s "$stand_ins/called" ]; then
        echo "FAIL: with everything installed the script still called:"
        cat "$stand_ins/called"
        failed=1
    fi
else
    echo "not installed here, so the no-change run is skipped: ${not_installed[*]}"
    unknown=1
fi

[ $failed -eq 0 ] || exit 1
[ $unknown -eq 0 ] || exit 77
echo "every package is real and installed; the script changed nothing"
