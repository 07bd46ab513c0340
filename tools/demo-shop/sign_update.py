#!/usr/bin/env python3
"""Signs Quillon update packages as the updater checks them.

    python3 tools/demo-shop/sign_update.py --key SECRET_KEY_FILE PACKAGE...

Writes PACKAGE.sig beside each package: the 64-byte detached Ed25519 signature of

    b"quillon-update-1\\n" + <file name of the package> + b"\\n" + SHA-512(<package bytes>)

The file name is the one the package is served under (the last part of its address, "Quillon_b2.zip"): it
carries the build number, so the signature of build 1 is no signature of a "Quillon_b3.zip". The key file
holds the 32-byte Ed25519 seed as 64 hex digits on one line (lines starting with '#' are comments); the
demo shop's is update_demo_key.txt, which is public and proves nothing.
"""

import argparse
import hashlib
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ed25519  # noqa: E402


def update_message(name, data):
    """What the signature of the package of that name and those bytes covers."""
    return b"quillon-update-1\n" + name.encode("utf-8") + b"\n" + hashlib.sha512(data).digest()


def sign_update(seed, name, data):
    return ed25519.sign(seed, update_message(name, data))


def main():
    parser = argparse.ArgumentParser(description="Signs Quillon update packages.")
    parser.add_argument("--key", required=True, help="the secret key (seed) file, 64 hex digits")
    parser.add_argument("packages", nargs="+")
    args = parser.parse_args()
    seed = ed25519.read_hex_file(args.key)
    for path in args.packages:
        with open(path, "rb") as f:
            data = f.read()
        with open(path + ".sig", "wb") as f:
            f.write(sign_update(seed, os.path.basename(path), data))
        print(path + ".sig")


if __name__ == "__main__":
    main()
