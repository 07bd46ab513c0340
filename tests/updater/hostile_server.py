#!/usr/bin/env python3
"""Stand-in servers on 127.0.0.1 that a hostile or broken peer would be, for the updater's HTTP tests.

    python3 hostile_server.py [--tls-cert PEM --tls-key PEM] [--redirect-to BASE]

The first line on stdout is "PORT <n>". Paths:
    /trickle/<name>?every=MS&for=S
                               announces 100,000 bytes and sends one byte every MS milliseconds (900),
                               for at most S seconds (60), then closes
    /endless/<name>            a body without a length that never ends
    /redirect/<rest>           302 to BASE/<rest>
"""

import argparse
import http.server
import socketserver
import ssl
import sys
import time
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        sys.stderr.write("%s\n" % (fmt % args))
        sys.stderr.flush()

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        try:
            if url.path.startswith("/trickle/"):
                every = int(query.get("every", ["900"])[0]) / 1000.0
                until = time.monotonic() + int(query.get("for", ["60"])[0])
                self.send_response(200)
                self.send_header("Content-Length", "100000")
                self.end_headers()
                while time.monotonic() < until:
                    self.wfile.write(b"P")
                    self.wfile.flush()
                    time.sleep(every)
                self.close_connection = True
            elif url.path.startswith("/endless/"):
                self.send_response(200)
                self.send_header("Connection", "close")
                self.end_headers()
                chunk = b"E" * 65536
                while True:
                    self.wfile.write(chunk)
            elif url.path.startswith("/redirect/"):
                self.send_response(302)
                self.send_header("Location", self.server.redirect_to + "/" + url.path[len("/redirect/"):])
                self.send_header("Content-Length", "0")
                self.end_headers()
            else:
                self.send_response(404)
                self.send_header("Content-Length", "0")
                self.end_headers()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            self.close_connection = True


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tls-cert")
    parser.add_argument("--tls-key")
    parser.add_argument("--redirect-to", default="")
    args = parser.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    server.redirect_to = args.redirect_to
    if args.tls_cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls_cert, args.tls_key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT", server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
