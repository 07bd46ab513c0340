#!/usr/bin/env python3
"""A slow line in front of the demo shop: every connection is passed on to the shop, each direction at no
more than --rate bytes a second, through a small receive window (so that a sender learns of the line's pace
instead of filling a large buffer on this side).

    throttle_proxy.py --rate BYTES --target-file FILE --stats FILE

The first line on stdout is "PORT n" (a free port of 127.0.0.1). Each connection is passed on to the port
written in --target-file, read when the connection comes. --stats is rewritten about ten times a second
with "up U down D conns C": the bytes passed on towards the shop and back, and the connections so far.
"""

import argparse
import os
import socket
import threading
import time

WINDOW = 32 * 1024
CHUNK = 4096


class Counters:
    def __init__(self):
        self.lock = threading.Lock()
        self.up = 0
        self.down = 0
        self.conns = 0

    def add(self, name, n):
        with self.lock:
            setattr(self, name, getattr(self, name) + n)


def pump(src, dst, rate, counters, name):
    """Passes src's bytes on to dst, no faster than rate bytes a second."""
    start = time.monotonic()
    passed = 0
    try:
        while True:
            data = src.recv(CHUNK)
            if not data:
                break
            dst.sendall(data)
            passed += len(data)
            counters.add(name, len(data))
            due = start + passed / rate
            now = time.monotonic()
            if due > now:
                time.sleep(due - now)
            else:
                # An idle connection earns no credit: the next transfer on it is as slow as the first.
                start = now - passed / rate
    except OSError:
        pass
    for s in (dst, src):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def serve(client, args, counters):
    target = 0
    while not target:
        try:
            with open(args.target_file) as f:
                target = int(f.read().strip() or 0)
        except (OSError, ValueError):
            pass
        if not target:
            time.sleep(0.05)
    counters.add("conns", 1)
    upstream = socket.create_connection(("127.0.0.1", target))
    ups = threading.Thread(target=pump, args=(client, upstream, args.rate, counters, "up"), daemon=True)
    downs = threading.Thread(target=pump, args=(upstream, client, args.rate, counters, "down"), daemon=True)
    ups.start()
    downs.start()
    ups.join()
    downs.join()
    client.close()
    upstream.close()


def write_stats(path, counters):
    while True:
        with counters.lock:
            text = "up %d down %d conns %d\n" % (counters.up, counters.down, counters.conns)
        tmp = path + ".tmp"
        with open(tmp, "w") as f:
            f.write(text)
        os.replace(tmp, path)
        time.sleep(0.1)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rate", type=int, required=True)
    ap.add_argument("--target-file", required=True)
    ap.add_argument("--stats", required=True)
    args = ap.parse_args()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    # Set before listening, so that each accepted connection starts with the small window.
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, WINDOW)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    counters = Counters()
    threading.Thread(target=write_stats, args=(args.stats, counters), daemon=True).start()
    while True:
        client, _ = listener.accept()
        threading.Thread(target=serve, args=(client, args, counters), daemon=True).start()


if __name__ == "__main__":
    main()
