#!/usr/bin/env python3
"""Local stand-in for the photo-print shop.

    python3 tools/demo-shop/server.py --port N --root DIR [--store DIR] [--host 127.0.0.1]
                                      [--tls-cert PEM --tls-key PEM]

Serves the files under --root, takes uploads at the upload script and answers them with a "ResultCode:" body,
and serves the configuration text. --port 0 picks a free port; the first line on stdout is always
"PORT <n>" so that a test can read it.

Test knobs, as query parameters of any request (or as command-line defaults for every request):
    drop=N      close the connection, without an answer, after N bytes of the request body were read
    drops=K     apply drop only to the first K requests that carry this same query (default: all)
    stall=S     read the request, then stay silent for S seconds and close without an answer
    slow=MS     send the answer body in 4,096-byte pieces with MS milliseconds between them
    error=CODE  answer with the HTTP status CODE and an error body
    result=N    the result code written into the upload answer (default 1)
    nolength=1  answer without a Content-Length header (the connection ends the body)

New pages go under --root; new routes are one function each, listed in Handler.ROUTES.
"""

import argparse
import json
import os
import re
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

CHUNK = 1 << 20
KNOBS = ("drop", "drops", "stall", "slow", "error", "result", "nolength")

_knob_lock = threading.Lock()
_knob_uses = {}


class DropConnection(Exception):
    """The drop knob fired: the connection ends without an answer."""


def safe_file_name(name):
    """The last path part of a client's file name, never a path of its own."""
    name = name.replace("\\", "/").split("/")[-1].strip()
    name = "".join(c for c in name if c >= " " and c not in '<>:"|?*')
    if name in ("", ".", ".."):
        name = "upload.bin"
    return name


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "DemoShop/1"
    # A reply's head and body go out in two writes; on a kept-alive connection Nagle would hold the body
    # back until the client's delayed acknowledgement (about 40 ms a request).
    disable_nagle_algorithm = True

    # (method, path) -> handler name; a path ending in "/" matches everything below it.
    ROUTES = [
        ("POST", "/system/upload.asp", "route_upload"),
        ("POST", "/editor/qlGet.asp", "route_upload"),
        ("POST", "/upload", "route_upload"),
        ("GET", "/config", "route_config"),
        ("POST", "/echo", "route_echo"),
        ("GET", "/", "route_static"),
        ("HEAD", "/", "route_static"),
    ]

    def log_message(self, fmt, *args):
        if self.server.verbose:
            sys.stderr.write("%s - %s\n" % (self.address_string(), fmt % args))

    # ---- dispatch -------------------------------------------------------------------------------------------

    def do_GET(self):
        self.dispatch("GET")

    def do_HEAD(self):
        self.dispatch("HEAD")

    def do_POST(self):
        self.dispatch("POST")

    def dispatch(self, method):
        url = urllib.parse.urlsplit(self.path)
        self.url_path = urllib.parse.unquote(url.path)
        self.query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        self.knobs = dict(self.server.default_knobs)
        self.knobs.update({k: v for k, v in self.query.items() if k in KNOBS})
        self.body_read = 0
        self.body_length = int(self.headers.get("Content-Length") or 0)
        self.drop_at = self.drop_limit(url.query)
        try:
            for m, path, name in self.ROUTES:
                if m != method:
                    continue
                if self.url_path == path or (path.endswith("/") and self.url_path.startswith(path)):
                    if self.knob_stall():
                        return
                    if "error" in self.knobs:
                        self.consume_body()
                        self.answer(int(self.knobs["error"]), b"ResultCode:-1\r\nResultMessage:ServerError\r\n")
                        return
                    getattr(self, name)()
                    return
            self.consume_body()
            self.answer(404, b"ResultCode:-1\r\nResultMessage:NotFound\r\n")
        except DropConnection:
            self.close_connection = True
            try:
                self.connection.close()
            except OSError:
                pass
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True

    # ---- knobs ----------------------------------------------------------------------------------------------

    def drop_limit(self, query):
        if "drop" not in self.knobs:
            return None
        limit = int(self.knobs["drop"])
        if "drops" in self.knobs:
            with _knob_lock:
                used = _knob_uses.get(query, 0)
                _knob_uses[query] = used + 1
            if used >= int(self.knobs["drops"]):
                return None
        return limit

    def knob_stall(self):
        if "stall" not in self.knobs:
            return False
        self.consume_body()
        time.sleep(float(self.knobs["stall"]))
        self.close_connection = True
        return True

    # ---- body reading and answers ----------------------------------------------------------------------------

    def read_body(self, size):
        """Up to size bytes of the request body; honours the drop knob."""
        size = min(size, self.body_length - self.body_read)
        if size <= 0:
            return b""
        if self.drop_at is not None and self.body_read + size > self.drop_at:
            size = self.drop_at - self.body_read
            if size <= 0:
                raise DropConnection()
        data = self.rfile.read(size)
        if not data:
            raise DropConnection()
        self.body_read += len(data)
        return data

    def consume_body(self):
        while self.body_read < self.body_length:
            self.read_body(CHUNK)

    def answer(self, code, body, content_type="text/plain"):
        self.send_response(code)
        self.send_header("Content-Type", content_type)
        no_length = self.knobs.get("nolength") == "1"
        if no_length:
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command == "HEAD":
            return
        slow = float(self.knobs.get("slow", 0)) / 1000.0
        if slow <= 0:
            self.wfile.write(body)
            return
        for pos in range(0, len(body), 4096):
            self.wfile.write(body[pos:pos + 4096])
            self.wfile.flush()
            time.sleep(slow)

    def answer_file(self, path):
        size = os.path.getsize(path)
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if self.knobs.get("nolength") == "1":
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(size))
        self.end_headers()
        if self.command == "HEAD":
            return
        slow = float(self.knobs.get("slow", 0)) / 1000.0
        with open(path, "rb") as f:
            while True:
                data = f.read(4096 if slow > 0 else CHUNK)
                if not data:
                    break
                self.wfile.write(data)
                if slow > 0:
                    self.wfile.flush()
                    time.sleep(slow)

    # ---- routes ---------------------------------------------------------------------------------------------

    def route_static(self):
        self.consume_body()
        rel = self.url_path.lstrip("/") or "index.html"
        root = os.path.realpath(self.server.root)
        path = os.path.realpath(os.path.join(root, rel))
        if not (path == root or path.startswith(root + os.sep)) or not os.path.isfile(path):
            self.answer(404, b"Not Found\r\n")
            return
        self.answer_file(path)

    def route_config(self):
        path = os.path.join(self.server.root, "config.txt")
        if os.path.isfile(path):
            self.answer_file(path)
        else:
            self.answer(200, b"ResultCode:1\r\n")

    def route_echo(self):
        body = b""
        while self.body_read < self.body_length:
            body += self.read_body(CHUNK)
        self.answer(200, body)

    def route_upload(self):
        ctype = self.headers.get("Content-Type", "")
        result = self.knobs.get("result", "1")
        fields = {}
        stored = []
        m = re.search(r'boundary="?([^";]+)"?', ctype)
        if ctype.startswith("multipart/form-data") and m:
            self.parse_multipart(m.group(1).encode("latin-1"), fields, stored)
        else:
            body = b""
            while self.body_read < self.body_length:
                body += self.read_body(CHUNK)
            for pair in body.split(b"&"):
                if b"=" in pair:
                    name, value = pair.split(b"=", 1)
                    fields[name.decode("utf-8", "replace")] = value.decode("utf-8", "replace")
        # The record keeps no password: its value is left out, in the field and in the address, as the
        # program's own log leaves it out.
        masked = {k: ("" if is_secret(k) else v) for k, v in fields.items()}
        with open(os.path.join(self.server.store, "last_fields.json"), "w", encoding="utf-8") as f:
            json.dump({"fields": masked, "files": stored, "path": mask_query(self.path)}, f, ensure_ascii=False)
        self.answer(200, ("ResultCode:%s\r\nResultMessage:OK\r\n" % result).encode("latin-1"))

    # ---- multipart ------------------------------------------------------------------------------------------

    def parse_multipart(self, boundary, fields, stored):
        """Streams the parts; file parts go to the store folder under their own (base) name, each kept only once
        it arrived whole (a cut or stopped upload leaves nothing behind)."""
        delim = b"\r\n--" + boundary
        buf = b"\r\n"
        state = "preamble"
        name, out, value = None, None, b""
        out_name = None

        def more():
            return self.read_body(CHUNK)

        try:
            while True:
                if state == "preamble" or state == "data":
                    pos = buf.find(delim)
                    if pos < 0:
                        keep = len(delim) - 1
                        if len(buf) > keep:
                            piece, buf = buf[:-keep], buf[-keep:]
                            if state == "data":
                                if out is not None:
                                    out.write(piece)
                                else:
                                    value += piece
                        data = more()
                        if not data:
                            break
                        buf += data
                        continue
                    if state == "data":
                        if out is not None:
                            out.write(buf[:pos])
                            out.close()
                            out = None
                            final = os.path.join(self.server.store, out_name)
                            os.replace(final + ".part", final)
                            stored.append(out_name)
                        else:
                            fields[name] = (value + buf[:pos]).decode("utf-8", "replace")
                    buf = buf[pos + len(delim):]
                    while len(buf) < 2:
                        data = more()
                        if not data:
                            break
                        buf += data
                    if buf[:2] == b"--":
                        break
                    buf = buf[2:]
                    state = "head"
                elif state == "head":
                    pos = buf.find(b"\r\n\r\n")
                    if pos < 0:
                        if len(buf) > 65536:
                            break
                        data = more()
                        if not data:
                            break
                        buf += data
                        continue
                    head, buf = buf[:pos].decode("utf-8", "replace"), buf[pos + 4:]
                    nm = re.search(r'name="([^"]*)"', head)
                    fn = re.search(r'filename="([^"]*)"', head)
                    name = nm.group(1) if nm else ""
                    value = b""
                    out = None
                    if fn is not None:
                        out_name = safe_file_name(fn.group(1))
                        out = open(os.path.join(self.server.store, out_name + ".part"), "wb")
                    state = "data"
        finally:
            if out is not None:
                out.close()
                os.remove(os.path.join(self.server.store, out_name + ".part"))
        self.consume_body()


def is_secret(name):
    return name.lower() in ("pw", "password", "passwd")


def mask_query(path):
    """The address with the values of its password parameters left out."""
    return re.sub(r"(?i)([?&](?:pw|password|passwd)=)[^&#]*", r"\1", path)


def default_store():
    """A folder of the user's own: under the runtime folder, else the cache folder."""
    base = os.environ.get("XDG_RUNTIME_DIR") or os.environ.get("XDG_CACHE_HOME") or \
        os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "quillon-demo-uploads")


def private_folder(path):
    """Makes the folder (mode 700) or takes it when it is the user's own; others cannot read the uploads."""
    os.makedirs(path, mode=0o700, exist_ok=True)
    st = os.stat(path)
    if st.st_uid != os.getuid():
        raise SystemExit("the upload folder %s belongs to another user" % path)
    os.chmod(path, 0o700)


def main():
    ap = argparse.ArgumentParser(description="Local stand-in shop")
    ap.add_argument("--port", type=int, default=8080)
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "site"))
    ap.add_argument("--store", default=None,
                    help="folder for uploaded files, made with mode 700 (default: "
                         "$XDG_RUNTIME_DIR/quillon-demo-uploads, else $XDG_CACHE_HOME/..., else ~/.cache/...)")
    ap.add_argument("--verbose", action="store_true")
    ap.add_argument("--tls-cert", default=None, help="PEM certificate: serve HTTPS instead of HTTP")
    ap.add_argument("--tls-key", default=None, help="PEM private key of --tls-cert")
    for knob in KNOBS:
        ap.add_argument("--" + knob, default=None)
    args = ap.parse_args()

    os.makedirs(args.root, exist_ok=True)
    store = args.store or default_store()
    private_folder(store)

    server = ThreadingHTTPServer((args.host, args.port), Handler)
    server.daemon_threads = True
    server.root = args.root
    server.store = store
    server.verbose = args.verbose
    server.default_knobs = {k: getattr(args, k) for k in KNOBS if getattr(args, k) is not None}
    if args.tls_cert:
        import ssl
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.tls_cert, args.tls_key)
        # The handshake runs in the request's own thread (on its first read), so that a client that connects
        # and stays silent cannot hold up every other one.
        server.socket = ctx.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    print("PORT %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
