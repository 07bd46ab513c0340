#!/usr/bin/env python3
"""Stand-ins for the cloud generateContent service and the node-graph image server, on 127.0.0.1.

    python3 ai_standin.py --log FILE [--key KEY] [--history-delay N] [--text-file FILE]

Prints "PORT <n>" once listening. Every request line and body is appended to FILE as one JSON line.
generateContent: the key must match; the prompt text chooses the answer ("not-stop", "deep", "huge",
"text-first"); with --text-file the text model answers with that file's text, read at each request;
image models answer with a PNG (the edit job gets its input image back).
Node-graph server: POST /prompt gives the job id "job1"; /history/job1 reports success after N polls;
/view serves the PNG named by filename. A prompt holding "evil" makes the server name the file
"../evil.png"; "broken" makes it serve a file that is no picture; "slow" never finishes; "view500" makes
/view answer 500, "viewcut" cut its picture short, "maskbad" serve a mask of another size; "viewhuge"
serves a "picture" of 64 MiB and one byte (with its length), "viewflood" the same without a length;
"zipname" names the picture "result.zip.png" and serves a zip archive under it; "latejob" confirms the
job 300 ms late.
"""

import argparse
import base64
import io
import json
import struct
import sys
import time
import urllib.parse
import zipfile
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def zip_of(name, data):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        z.writestr(name, data)
    return buf.getvalue()


def png(width, height, rgb):
    raw = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))

    def part(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + part(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + part(b"IDAT", zlib.compress(raw)) + part(b"IEND", b""))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    polls = 0
    last_prompt = ""

    def log_message(self, *a):
        pass

    def record(self, body):
        with open(self.server.log, "a", encoding="utf-8") as f:
            f.write(json.dumps({"line": self.command + " " + self.path, "body": body}) + "\n")

    def reply(self, code, body, ctype="application/json", length=None):
        self.send_response(code)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body) if length is None else length))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        self.record("")
        url = urllib.parse.urlparse(self.path)
        q = urllib.parse.parse_qs(url.query)
        if url.path == "/history/job1":
            Handler.polls += 1
            if "slow" in Handler.last_prompt or Handler.polls <= self.server.delay:
                return self.reply(200, b"{}")
            name = "../evil.png" if "evil" in Handler.last_prompt else "flux_krea_00001_.png"
            if "broken" in Handler.last_prompt:
                name = "flux_krea_broken_.png"
            if "zipname" in Handler.last_prompt:
                name = "result.zip.png"
            outputs = {"9": {"images": [{"filename": name, "subfolder": "flux krea", "type": "output"}]}}
            if "\"54\"" in Handler.last_prompt:
                outputs["54"] = {"images": [{"filename": "flux_krem_00001_.png", "subfolder": "flux krea"}]}
            status = {"status_str": "success", "completed": "incomplete" not in Handler.last_prompt}
            return self.reply(200, json.dumps({"job1": {"status": status, "outputs": outputs}}).encode())
        if url.path == "/view":
            name = q.get("filename", [""])[0]
            if "view500" in Handler.last_prompt:
                return self.reply(500, b"internal error", "text/plain")
            if "viewcut" in Handler.last_prompt:
                self.reply(200, png(4, 3, (10, 20, 30))[:20], "image/png", length=4000)
                self.close_connection = True
                return
            if "viewhuge" in Handler.last_prompt or "viewflood" in Handler.last_prompt:
                size = (64 << 20) + 1
                self.send_response(200)
                self.send_header("Content-Type", "image/png")
                if "viewhuge" in Handler.last_prompt:
                    self.send_header("Content-Length", str(size))
                self.end_headers()
                block = b"\x89" * (1 << 20)
                try:
                    while size > 0:
                        self.wfile.write(block[:size])
                        size -= min(size, len(block))
                except OSError:
                    pass
                self.close_connection = True
                return
            if name == "result.zip.png":
                return self.reply(200, zip_of("planted.txt", b"planted"), "image/png")
            if "maskbad" in Handler.last_prompt and "krem" in name:
                return self.reply(200, png(2, 2, (200, 200, 200)), "image/png")
            if "broken" in name:
                return self.reply(200, b"this is no picture", "image/png")
            if "krem" in name:
                return self.reply(200, png(4, 3, (200, 200, 200)), "image/png")
            return self.reply(200, png(4, 3, (10, 20, 30)), "image/png")
        self.reply(404, b"{}")

    def do_POST(self):
        size = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(size).decode("utf-8", "replace")
        self.record(body)
        url = urllib.parse.urlparse(self.path)
        if url.path == "/prompt":
            if "latejob" in body:
                time.sleep(0.3)
            Handler.polls = 0
            Handler.last_prompt = body
            return self.reply(200, b'{"prompt_id": "job1", "number": 1}')
        if ":generateContent" in url.path:
            return self.generate(url, body)
        self.reply(404, b"{}")

    def generate(self, url, body):
        key = urllib.parse.parse_qs(url.query).get("key", [""])[0]
        if key != self.server.key:
            return self.reply(400, b'{"error": {"code": 400, "message": "API key not valid"}}')
        req = json.loads(body)
        parts = req["contents"][0]["parts"]
        prompt = parts[0]["text"]
        usage = {"promptTokenCount": 1000, "candidatesTokenCount": 500}
        if "deep" in prompt:
            return self.reply(200, b"[" * 100000)
        if "huge" in prompt:
            # A Base64 field announced at 1 GB: the head says so, then the connection ends early.
            head = b'{"candidates":[{"content":{"parts":[{"inlineData":{"mimeType":"image/png","data":"'
            self.reply(200, head + b"QUFB" * 1000, length=1 << 30)
            self.close_connection = True
            return
        reason = "MAX_TOKENS" if "not-stop" in prompt else "STOP"
        if url.path.endswith("gemini-2.5-flash:generateContent"):
            part = {"text": "Line one\nsaid \"hi\" 한"}
            if self.server.text_file:
                with open(self.server.text_file, encoding="utf-8") as f:
                    part = {"text": f.read()}
            answer = {"candidates": [{"content": {"parts": [part]}, "finishReason": reason}], "usageMetadata": usage}
            return self.reply(200, json.dumps(answer).encode())
        image = png(2, 2, (255, 0, 0))
        if len(parts) > 1:
            image = base64.b64decode(parts[1]["inlineData"]["data"])
        out = [{"inlineData": {"mimeType": "image/png", "data": base64.b64encode(image).decode()}}]
        if "text-first" in prompt:
            out.insert(0, {"text": "Here is your image"})
        answer = {"candidates": [{"content": {"parts": out}, "finishReason": reason}], "usageMetadata": usage}
        self.reply(200, json.dumps(answer).encode())


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--log", required=True)
    ap.add_argument("--key", default="")
    ap.add_argument("--history-delay", type=int, default=2)
    ap.add_argument("--text-file", default="")
    a = ap.parse_args()
    srv = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    srv.log, srv.key, srv.delay, srv.text_file = a.log, a.key, a.history_delay, a.text_file
    print("PORT %d" % srv.server_address[1], flush=True)
    srv.serve_forever()


if __name__ == "__main__":
    main()
