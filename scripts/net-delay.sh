#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# How much network round-trip delay a read survives: pellix-ups-sim behind
# ser2net (raw TCP on 127.0.0.1), reached through scripts/delayproxy.py with
# a round-trip delay of 0 to 400 ms; one full read per delay. Prints the
# delay, the exit status and the first line of the program's message.
#   scripts/net-delay.sh [BUILD_DIR]   (default build-default)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build-default}
config=$build/src/qt/app/pellix-config
sim=$build/sim/pellix-ups-sim
work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$work}

"$sim" >"$work/sim.log" &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/sim.log" ] && break; sleep 0.1; done
pty=$(head -1 "$work/sim.log")
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat >"$work/ser2net.yaml" <<YAML
connection: &ups
    accepter: tcp,127.0.0.1,$port
    connector: serialdev,$pty,4800n81,local
YAML
ser2net -n -u -c "$work/ser2net.yaml" -P "$work/ser2net.pid" 2>/dev/null &
pids+=($!)
sleep 1

printf '%-8s %-6s %s\n' "rtt_ms" "exit" "message"
for delay in 0 50 100 150 175 200 250 300 400; do
    proxy=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
    python3 "$here/delayproxy.py" "$proxy" "$port" "$delay" >"$work/proxy.log" &
    ppid=$!
    for _ in $(seq 50); do [ -s "$work/proxy.log" ] && break; sleep 0.1; done
    "$config" read --port "tcp://127.0.0.1:$proxy" --voltage 230 >"$work/out" 2>"$work/err"
    rc=$?
    message=$(grep -v '^$' "$work/err" | sed 's/^pellix-config: //' | tr '\n' ' ' | cut -c1-400)
    printf '%-8s %-6s %s\n' "$delay" "$rc" "${message:-read complete}"
    kill "$ppid" 2>/dev/null
    wait "$ppid" 2>/dev/null
    sleep 0.3
done
