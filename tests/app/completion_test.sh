#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The bash completion of pellix-config (its path is the first argument),
# loaded as bash-completion loads it, completing words as a user would press
# Tab, with the built program (the second argument) first on PATH: commands,
# short and long options, option values (also in the --option=value form),
# the field names and choices it asks of the program, and the serial ports
# the program finds, in fake system folders (never the machine's own
# devices). And every option a command's --help names is offered for that
# command. Exits 77 (skipped) without bash-completion.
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

# The system as "pellix-config ports" sees it: one USB serial adapter,
# ttyUSB0, with its by-id link, and beside it in /dev what a port list must
# leave out (a virtual terminal, loop devices, standard input).
root=$bin/root
mkdir -p "$root/sys/devices/usb1/1-1/1-1:1.0/ttyUSB0" "$root/sys/class/tty/ttyUSB0" \
    "$root/sys/class/tty/tty0" "$root/dev/serial/by-id" "$root/proc"
echo 0403 >"$root/sys/devices/usb1/1-1/idVendor"
echo "UPS cable" >"$root/sys/devices/usb1/1-1/product"
ln -s "$root/sys/devices/usb1/1-1/1-1:1.0" "$root/sys/class/tty/ttyUSB0/device"
touch "$root/dev/ttyUSB0" "$root/dev/tty0" "$root/dev/loop0" "$root/dev/stdin" "$root/dev/vda"
ln -s ../../ttyUSB0 "$root/dev/serial/by-id/usb-Maker_UPS_cable-if00-port0"
: >"$root/proc/cmdline"
export PELLIX_SYSFS_ROOT=$root/sys PELLIX_DEV_ROOT=$root/dev PELLIX_PROC_ROOT=$root/proc

# shellcheck disable=SC1090
source "$framework"
# shellcheck disable=SC1090
source "$completion"

# compopt works only while bash itself runs a completion.
compopt() { :; }

failures=0
# COMP_WORDS as bash makes them: split at blanks, and at the word-breaking
# characters "=" and ":" too, each run of them a word of its own.
split_words() {
    local line=$1 word="" c i
    COMP_WORDS=()
    for ((i = 0; i < ${#line}; i++)); do
        c=${line:i:1}
        if [[ $c == " " ]]; then
            [[ -n $word ]] && COMP_WORDS+=("$word")
            word=""
        elif [[ $c == [=:] ]]; then
            [[ -n $word && $word != *[=:] ]] && COMP_WORDS+=("$word") && word=""
            word+=$c
        else
            [[ $word == *[=:] ]] && COMP_WORDS+=("$word") && word=""
            word+=$c
        fi
    done
    COMP_WORDS+=("$word")
}
# complete LINE: the words offered for the last word of LINE, sorted, one line.
complete_line() {
    local line=$1
    split_words "$line"
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    _pellix_config pellix-config "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd' '
}
expect() {
    local got
    got=$(complete_line "$1")
    if [ "$got" != "$2" ]; then
        echo "FAIL: '$1<Tab>' offers '$got', expected '$2'"
        failures=$((failures + 1))
    fi
}
# expect_line LINE COMPLETED: with one word offered, LINE becomes COMPLETED,
# as bash puts the word in place of what follows the last blank, "=" or ":".
expect_line() {
    local offered got
    offered=$(complete_line "$1")
    got="${1%"${1##*[ =:]}"}$offered"
    if [ "$got" != "$2" ]; then
        echo "FAIL: '$1<Tab>' gives '$got', expected '$2'"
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

# Short options, after the commands that take them.
expect "pellix-config save -" "--allow-console --allow-out-of-range --backup --detailed-exitcodes --dry-run --format --help --no-backup --port --quiet --set --tls-ca --voltage -f -h -n -p -q"
expect "pellix-config defaults -" "--format --help --voltage -f -h"
expect "pellix-config read -f j" "json"
expect "pellix-config probe --a" "--all"
expect "pellix-config pr" "probe"

# The choices of a field after --set FIELD=, in any case of letters.
expect "pellix-config save --set auto_test=" "Disable Enable"
expect_line "pellix-config save --set auto_test=en" "pellix-config save --set auto_test=Enable"
expect_line "pellix-config save --set mute-alarm=y" "pellix-config save --set mute-alarm=Yes"
expect_line "pellix-config save --set=low_battery_alarm=N" "pellix-config save --set=low_battery_alarm=No"
expect "pellix-config save --set shutdown_delay=" ""
expect "pellix-config save --set no_such_field=" ""

# The ports the program finds and the network forms, not all of /dev.
expect "pellix-config read --port " "$root/dev/serial/by-id/usb-Maker_UPS_cable-if00-port0 $root/dev/ttyUSB0 rfc2217+tls:// rfc2217:// tcp+tls:// tcp://"
expect "pellix-config read -p t" "tcp+tls:// tcp://"
expect_line "pellix-config read --port rfc2217+" "pellix-config read --port rfc2217+tls://"
expect_line "pellix-config --com2 tcp+" "pellix-config --com2 tcp+tls://"
expect "pellix-config read --port=rfc" "rfc2217+tls:// rfc2217://"
expect_line "pellix-config read --port=$root/dev/ttyU" "pellix-config read --port=$root/dev/ttyUSB0"
# A path begun by hand is completed as a path.
expect_line "pellix-config read --port=$root/dev/lo" "pellix-config read --port=$root/dev/loop0"
expect "pellix-config read --format=" "json text"
expect_line "pellix-config fields --format=j" "pellix-config fields --format=json"

# Every field the program lists is offered.
fields=$(complete_line "pellix-config save --set " | wc -w)
listed=$("$program" fields --format json | grep -c '"name"')
[ "$fields" = "$listed" ] && [ "$listed" -gt 10 ] ||
    { echo "FAIL: --set offers $fields fields, the program lists $listed"; failures=$((failures + 1)); }

# Every option a command's --help offers (in its usage lines and its list of
# options, not in the prose), short or long, is offered after that command.
for command in "" read save apply defaults fields ports; do
    offered=" $(complete_line "pellix-config ${command:+$command }-") "
    help=$("$program" ${command:+"$command"} --help 2>&1)
    offers=$(grep -E '^(Usage:|[[:space:]]+[[-])' <<<"$help")
    for option in $(grep -oE -- '(^|[ ,[])--?[a-z0-9?][a-z0-9-]*' <<<"$offers" | tr -d ' ,[' | sort -u); do
        [[ $option == --help-all || $option == "-?" ]] && continue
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
