#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The bash completion of pellix-config (its path is the first argument),
# loaded as bash-completion loads it, completing words as a user would press
# Tab, with the built program (the second argument) first on PATH: commands,
# options, option values and the field names it asks of the program. And
# every option a command's --help names is offered for that command.
# Exits 77 (skipped) without bash-completion.
set -uo pipefail
completion=$1
program=$2

framework=/usr/share/bash-completion/bash_completion
if [ ! -f "$framework" ]; then
    [ "${CI:-}" = true ] && { echo "FAIL: no bash-completion"; exit 1; }
    echo "no bash-completion: skipped (scripts/install-deps.sh --test installs it)"
    exit 77
fi
bin=$(mktemp -d)
trap 'rm -rf "$bin"' EXIT
ln -s "$program" "$bin/pellix-config"
export PATH="$bin:$PATH"
unset DISPLAY WAYLAND_DISPLAY

# shellcheck disable=SC1090
source "$framework"
# shellcheck disable=SC1090
source "$completion"

# compopt works only while bash itself runs a completion.
compopt() { :; }

failures=0
# complete LINE: the words offered for the last word of LINE, sorted, one line.
complete_line() {
    local line=$1
    read -r -a COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    _pellix_config pellix-config "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd' '
}
expect() {
    local got
    got=$(complete_line "$1")
    if [ "$got" != "$2" ]; then
        echo "FAIL: '$1<Tab>' offers '$got', expected '$2'"
        failures=$((failures + 1))
    fi
}

expect "pellix-config sa" "save"
expect "pellix-config f" "fields"
expect "pellix-config d" "defaults"
expect "pellix-config --d" "--demo"
expect "pellix-config --com" "--com1 --com2 --com3 --com4"
expect "pellix-config save --d" "--detailed-exitcodes --dry-run"
expect "pellix-config apply --no-" "--no-backup"
expect "pellix-config apply --b" "--backup"
expect "pellix-config read --al" "--allow-console"
expect "pellix-config read --voltage 2" "220 230 240"
expect "pellix-config fields --format j" "json"
expect "pellix-config save --set shut" "shutdown_delay="
expect "pellix-config save --port /dev/null --set battery_shutdown_on_" \
    "battery_shutdown_on_high_temperature= battery_shutdown_on_low_battery= battery_shutdown_on_overload="
expect "pellix-config save --set=mute" "mute_alarm="
expect "pellix-config read --port /dev/nul" "/dev/null"

# Every field the program lists is offered.
fields=$(complete_line "pellix-config save --set " | wc -w)
listed=$("$program" fields --format json | grep -c '"name"')
[ "$fields" = "$listed" ] && [ "$listed" -gt 10 ] ||
    { echo "FAIL: --set offers $fields fields, the program lists $listed"; failures=$((failures + 1)); }

# Every option a command's --help offers (in its usage lines and its list of
# options, not in the prose) is offered after that command.
for command in "" read save apply defaults fields ports; do
    offered=" $(complete_line "pellix-config ${command:+$command }-") "
    help=$("$program" ${command:+"$command"} --help 2>&1)
    offers=$(grep -E '^(Usage:|[[:space:]]+[[-])' <<<"$help")
    for option in $(grep -oE -- '(^|[ ,[])--[a-z0-9-]+' <<<"$offers" | tr -d ' ,[' | sort -u); do
        [[ $option == --help-all ]] && continue
        if [[ $offered != *" $option "* ]]; then
            echo "FAIL: '${command:-(no command)}' --help names $option, the completion does not offer it"
            failures=$((failures + 1))
        fi
    done
done

if [ "$failures" -gt 0 ]; then
    echo "$failures completion check(s) failed"
    exit 1
fi
echo "completion checks passed"
