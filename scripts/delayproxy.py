#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A TCP proxy on 127.0.0.1 that holds every chunk back for half the given
round-trip delay in each direction, as a slow network would.

    delayproxy.py LISTEN_PORT TARGET_PORT ROUND_TRIP_MS

Listens and connects on 127.0.0.1 only. One client at a time is enough for
the delay measurement (scripts/net-delay.sh)."""

import heapq
import select
import socket
import sys
import time


def main():
    listen_port, target_port, round_trip = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    one_way = round_trip / 2000.0
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", listen_port))
    server.listen(1)
    print("listening", flush=True)
    while True:
        client, _ = server.accept()
        upstream = socket.create_connection(("127.0.0.1", target_port))
        for s in (client, upstream):
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        peer = {client: upstream, upstream: client}
        due = []  # (time, order, destination, bytes)
        order = 0
        open_ends = {client, upstream}
        while open_ends or due:
            timeout = max(0.0, due[0][0] - time.monotonic()) if due else None
            readable, _, _ = select.select(list(open_ends), [], [], timeout)
            for s in readable:
                data = s.recv(65536)
                if not data:
                    open_ends.clear()  # either end closing ends the pair
                    due.append((time.monotonic() + one_way, order, None, b""))
                    order += 1
                    break
                heapq.heappush(due, (time.monotonic() + one_way, order, peer[s], data))
                order += 1
            now = time.monotonic()
            while due and due[0][0] <= now:
                _, _, destination, data = heapq.heappop(due)
                if destination is None:
                    due.clear()
                    break
                try:
                    destination.sendall(data)
                except OSError:
                    pass
        client.close()
        upstream.close()


if __name__ == "__main__":
    main()
