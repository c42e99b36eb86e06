#!/usr/bin/env python3
"""N pages of the web console, without a browser: logs in once, opens N live feeds and
reads every message, as an open page does, until SIGTERM; then prints what they got.

  console_clients.py --port P --clients N --user U --password W
Prints "connected N" once every feed has its first picture, and at the end
"clients N messages M bytes B".
"""
import argparse
import base64
import os
import signal
import socket
import struct
import sys
import threading
import urllib.parse
import urllib.request

totals = {"messages": 0, "bytes": 0}
lock = threading.Lock()
stop = threading.Event()


def session(port, user, password):
    class NoRedirect(urllib.request.HTTPRedirectHandler):
        def redirect_request(self, *a, **k):
            return None
    opener = urllib.request.build_opener(NoRedirect)
    body = urllib.parse.urlencode({"usuario": user, "senha": password}).encode()
    try:
        opener.open(f"http://127.0.0.1:{port}/login", body, timeout=30)
    except urllib.error.HTTPError as e:
        cookie = e.headers.get("Set-Cookie", "")
        if e.code == 303 and "=" in cookie:
            return cookie.split(";")[0].split("=", 1)[1]
    sys.exit("login refused")


def feed(port, token, ready):
    s = socket.create_connection(("127.0.0.1", port))
    key = base64.b64encode(os.urandom(16)).decode()
    s.sendall((f"GET /ao-vivo HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
               f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n"
               f"Origin: http://127.0.0.1:{port}\r\nCookie: zelvar_sessao={token}\r\n\r\n")
              .encode())
    buf = b""
    while b"\r\n\r\n" not in buf:
        buf += s.recv(65536)
    buf = buf.split(b"\r\n\r\n", 1)[1]
    s.settimeout(0.5)
    first = True

    def need(n):
        nonlocal buf
        while len(buf) < n:
            if stop.is_set():
                raise EOFError
            try:
                chunk = s.recv(262144)
            except socket.timeout:
                continue
            if not chunk:
                raise EOFError
            buf += chunk

    try:
        while True:
            need(2)
            fin_op, n = buf[0], buf[1] & 127
            off = 2
            if n == 126:
                need(4)
                n, off = struct.unpack(">H", buf[2:4])[0], 4
            elif n == 127:
                need(10)
                n, off = struct.unpack(">Q", buf[2:10])[0], 10
            need(off + n)
            buf = buf[off + n:]
            if fin_op & 15 == 8:
                break
            with lock:
                totals["bytes"] += n
                if fin_op & 0x80:
                    totals["messages"] += 1
            if first:
                first = False
                ready.release()
    except EOFError:
        pass
    s.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--clients", type=int, required=True)
    ap.add_argument("--user", required=True)
    ap.add_argument("--password", required=True)
    a = ap.parse_args()
    token = session(a.port, a.user, a.password)
    ready = threading.Semaphore(0)
    threads = [threading.Thread(target=feed, args=(a.port, token, ready), daemon=True)
               for _ in range(a.clients)]
    for t in threads:
        t.start()
    for _ in threads:
        ready.acquire()
    print(f"connected {a.clients}", flush=True)
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    while not stop.wait(0.2):
        pass
    for t in threads:
        t.join(5)
    print(f"clients {a.clients} messages {totals['messages']} bytes {totals['bytes']}", flush=True)


if __name__ == "__main__":
    main()
