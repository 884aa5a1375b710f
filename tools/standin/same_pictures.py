#!/usr/bin/env python3
"""Each document's first frame as a hosted widget (`standin widget-png`) against the
picture `brindle-paint --png --widget-sheet` makes of the same document at the same size:
the pictures must be equal. A document may name its size in a first comment `<!-- width W height H -->`
(360 by 600 otherwise); the widget's picture has the height the widget reported for its
content, and brindle-paint lays the document out at that height.

Usage: same_pictures.py BIN_FOLDER FILE...   (BIN_FOLDER holds standin and brindle-paint)
"""

import os
import re
import struct
import subprocess
import sys
import tempfile


def size_of(text):
    found = re.match(r"\s*<!--\s*width\s+(\d+)\s+height\s+(\d+)\s*-->", text)
    return (found.group(1), found.group(2)) if found else ("360", "600")


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    bin_folder, files = sys.argv[1], sys.argv[2:]
    failed = []
    with tempfile.TemporaryDirectory() as scratch:
        for path in files:
            with open(path, encoding="utf-8") as f:
                text = f.read()
            width, height = size_of(text)
            name = os.path.basename(path)
            frame = os.path.join(scratch, name + ".frame.png")
            painted = os.path.join(scratch, name + ".paint.png")
            run = subprocess.run([os.path.join(bin_folder, "standin"), "widget-png", "--html", path, "--out", frame,
                                  "--width", width, "--height", height], capture_output=True, text=True, timeout=120)
            if run.returncode != 0:
                failed.append(name)
                print(f"{name}: standin widget-png failed:\n{run.stderr}")
                continue
            with open(frame, "rb") as f:
                height = str(struct.unpack(">I", f.read(24)[20:24])[0])
            with open(path, "rb") as page:
                run = subprocess.run([os.path.join(bin_folder, "brindle-paint"), "--width", width, "--height", height,
                                      "--png", painted, "--widget-sheet"], stdin=page, capture_output=True, timeout=120)
            if run.returncode != 0:
                failed.append(name)
                print(f"{name}: brindle-paint failed")
                continue
            with open(frame, "rb") as a, open(painted, "rb") as b:
                same = a.read() == b.read()
            print(f"{name}: {'same' if same else 'DIFFERENT'} ({width} by {height})")
            if not same:
                failed.append(name)
    print(f"{len(files) - len(failed)} of {len(files)} pictures the same")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
