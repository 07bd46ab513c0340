#!/usr/bin/env python3
"""The demo shop as Quillon sees it: server.py with the shop's own routes added.

    python3 tools/demo-shop/shop.py --port 0 [--root tools/demo-shop/site] [server.py options]

Routes added here (each one function below):
    GET  /vodudi/_quilloneditor/config/   the configuration text, site/quillon_config.txt with {BASE}
                                          replaced by this server's address as the client reached it
    POST /shop/save_next                  the save acknowledgement: one line "Y::saved"
    GET  /shop/qvrsize/<file>             the largest render size: "1500"
    POST /shop/upload/                    the order upload (server.py's upload script)
    GET  /shop/<page>                     the shop's pages, served with their content types
    GET  /template_layout/p0101.qvr ..    the layouts for 1 to 10 photos dropped on a page without frames,
         /template_layout/p1001.qvr       from --content DIR like the designs below
    GET  /designs/<file>, /resources/<..> the generated designs and resources of --content DIR (made by
                                          build/tests/demo_shop_content DIR), else the files under --root
    GET  /rmbg/rmbg_b1.7z[.sha256]        the background-removal package (a stand-in tool) and its digest,
                                          from --content DIR like the designs; ?cut=N sends only the
                                          package's first N bytes after announcing its whole length, as
                                          for any file served with a digest beside it (AI packages)

Environment settings of the configuration text (tests and demos):
    DEMO_SHOP_AUTO=login|upload|foreign|road
                                          the shop pages click their own links after loading; with road
                                          the home page presses the link named by STORE/road.txt
                                          (see site/shop/*.html); with upload it opens the small book
                                          itself and sends it as the order at the step of road.txt;
                                          empty for a person at the keyboard
    DEMO_SHOP_BUILD=N                     build number in the update package name (default 1)
    DEMO_SHOP_UPDATES=DIR                 the folder of update packages (default ROOT/update)
    DEMO_SHOP_CUT=N                       every package answer is cut short as ?cut=N cuts it: the
                                          update packages, the background remover's package and the AI
                                          packages (every file served with a .sha256 digest beside it;
                                          the digests, signatures and other files go whole), so that a
                                          failed download or install can be driven through the shop
    DEMO_SHOP_FILES=URL                   where the designs are fetched from and the orders sent to (a
                                          stand-in for a slow line in front of this server, for example);
                                          default this server

    GET  /update/<file>                   an update package from that folder; ?cut=N sends only its first
                                          N bytes after announcing the whole length, then closes
    GET  /update/<file>.sig               its detached Ed25519 signature, made with the demo key
                                          (update_demo_key.txt) over the file name and the bytes as
                                          sign_update.py makes it, unless the folder holds that .sig file
"""

import mimetypes
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ed25519  # noqa: E402
import server  # noqa: E402
import sign_update  # noqa: E402

Handler = server.Handler


def route_quillon_config(self):
    self.consume_body()
    path = os.path.join(self.server.root, "quillon_config.txt")
    if not os.path.isfile(path):
        self.answer(404, b"Not Found\r\n")
        return
    host = self.headers.get("Host") or "%s:%d" % self.server.server_address[:2]
    with open(path, "r", encoding="utf-8") as f:
        text = f.read()
    files = os.environ.get("DEMO_SHOP_FILES", "")
    text = (text.replace("{FILES_QUERY}", "&files=" + files if files else "")
                .replace("{FILES}", files or "http://" + host)
                .replace("{BASE}", "http://" + host)
                .replace("{AUTO}", os.environ.get("DEMO_SHOP_AUTO", ""))
                .replace("{BUILD}", os.environ.get("DEMO_SHOP_BUILD", "1")))
    self.answer(200, text.encode("utf-8"), "text/plain; charset=utf-8")


def route_shop_page(self):
    """The shop's pages with their content types, so that the browser shows them instead of saving them."""
    self.consume_body()
    root = os.path.realpath(self.server.root)
    path = os.path.realpath(os.path.join(root, self.url_path.lstrip("/")))
    if not path.startswith(root + os.sep) or not os.path.isfile(path):
        self.answer(404, b"Not Found\r\n")
        return
    ctype = mimetypes.guess_type(path)[0] or "application/octet-stream"
    if ctype.startswith("text/") or ctype.endswith("javascript"):
        ctype += "; charset=utf-8"
    with open(path, "rb") as f:
        self.answer(200, f.read(), ctype)


CONTENT = {"dir": ""}


def route_content(self):
    """Generated designs and resources, kept out of the source tree; the static files stand in without them."""
    base = CONTENT["dir"]
    path = content_path(base, self.url_path) if base else None
    if path:
        self.consume_body()
        ctype = mimetypes.guess_type(path)[0] or "application/octet-stream"
        if is_package(path) and answer_cut(self, path, ctype):
            return
        with open(path, "rb") as f:
            self.answer(200, f.read(), ctype)
        return
    self.route_static()


def route_road(self):
    """The next step of an unattended main-road run: the text of road.txt in the store folder."""
    self.consume_body()
    path = os.path.join(self.server.store, "road.txt")
    step = b""
    if os.path.isfile(path):
        with open(path, "rb") as f:
            step = f.read(64)
    self.answer(200, step)


def route_save_next(self):
    self.consume_body()
    self.answer(200, b"Y::saved\r\n")


def route_qvr_size(self):
    self.consume_body()
    self.answer(200, b"1500\r\n")


DEMO_KEY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "update_demo_key.txt")


def route_update(self):
    """Update packages and their signatures. The packages are made by whoever runs the shop (tests make them
    at run time); the shop signs each one with the demo key when its signature is asked for."""
    self.consume_body()
    folder = os.environ.get("DEMO_SHOP_UPDATES") or os.path.join(self.server.root, "update")
    name = server.safe_file_name(self.url_path[len("/update/"):])
    path = os.path.join(folder, name)
    if name.endswith(".sig") and not os.path.isfile(path):
        package = path[:-len(".sig")]
        if not os.path.isfile(package):
            self.answer(404, b"Not Found\r\n")
            return
        with open(package, "rb") as f:
            data = f.read()
        # Signed as sign_update.py signs: the name served (with its build number) and the bytes.
        signature = sign_update.sign_update(ed25519.read_hex_file(DEMO_KEY), name[:-len(".sig")], data)
        self.answer(200, signature, "application/octet-stream")
        return
    if not os.path.isfile(path):
        self.answer(404, b"Not Found\r\n")
        return
    if not answer_cut(self, path, "application/zip"):
        self.answer_file(path)


def package_cut(self):
    """The cut of ?cut=N or DEMO_SHOP_CUT=N as a number of bytes, None when the answer goes whole."""
    cut = self.query.get("cut") or os.environ.get("DEMO_SHOP_CUT")
    return int(cut) if cut else None


def is_package(path):
    """An update package is one by its route; the background remover's and the AI packages are the files
    whose digest is published beside them (<file>.sha256), as Quillon asks for each."""
    return os.path.isfile(path) and os.path.isfile(path + ".sha256")


def answer_cut(self, path, ctype):
    """A package answer cut short: the whole length is announced and only the first N bytes are sent, then
    the connection closes. False, with nothing sent, when no cut is asked for."""
    cut = package_cut(self)
    if cut is None:
        return False
    with open(path, "rb") as f:
        data = f.read()
    self.send_response(200)
    self.send_header("Content-Type", ctype)
    self.send_header("Content-Length", str(len(data)))
    self.send_header("Connection", "close")
    self.end_headers()
    if self.command != "HEAD":
        self.wfile.write(data[:cut])
        self.wfile.flush()
    self.close_connection = True
    return True


def content_path(base, url_path):
    """The file a request names under base, never outside it; None when there is none."""
    root = os.path.realpath(base)
    path = os.path.realpath(os.path.join(root, url_path.lstrip("/")))
    if path.startswith(root + os.sep) and os.path.isfile(path):
        return path
    return None


_route_static = Handler.route_static


def route_static(self):
    """server.py's static files, with the packages among them cut as every package answer is."""
    path = content_path(self.server.root, self.url_path)
    if path and is_package(path):
        self.consume_body()
        if answer_cut(self, path, "application/octet-stream"):
            return
    _route_static(self)


Handler.route_update = route_update
Handler.route_static = route_static
Handler.route_quillon_config = route_quillon_config
Handler.route_shop_page = route_shop_page
Handler.route_save_next = route_save_next
Handler.route_qvr_size = route_qvr_size
Handler.route_content = route_content
Handler.route_road = route_road
# Ahead of the static files, which take every other GET.
Handler.ROUTES[0:0] = [
    ("GET", "/vodudi/_quilloneditor/config/", "route_quillon_config"),
    ("POST", "/shop/save_next", "route_save_next"),
    ("GET", "/shop/qvrsize/", "route_qvr_size"),
    ("GET", "/shop/road", "route_road"),
    ("POST", "/shop/upload/", "route_upload"),
    ("GET", "/shop/", "route_shop_page"),
    ("GET", "/designs/", "route_content"),
    ("GET", "/resources/", "route_content"),
    ("GET", "/template_layout/", "route_content"),
    ("GET", "/rmbg/", "route_content"),
    ("GET", "/update/", "route_update"),
]

if __name__ == "__main__":
    if "--content" in sys.argv:
        at = sys.argv.index("--content")
        CONTENT["dir"] = sys.argv[at + 1] if at + 1 < len(sys.argv) else ""
        del sys.argv[at:at + 2]
    if "--root" not in sys.argv:
        sys.argv[1:1] = ["--root", os.path.join(os.path.dirname(os.path.abspath(__file__)), "site")]
    server.main()
