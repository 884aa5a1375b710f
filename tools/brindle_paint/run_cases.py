#!/usr/bin/env python3
"""Runs brindle-paint over every cases/NAME.html and compares its output with NAME.paint.

A case may begin with `<!-- args: ... -->` naming the program's options. With --update the
golden files are written instead.

Usage: run_cases.py CASES_DIR BRINDLE_PAINT [--update]
"""

import os
import re
import subprocess
import sys


def main():
    cases, program = sys.argv[1], sys.argv[2]
    update = "--update" in sys.argv[3:]
    failures = 0
    names = sorted(n[:-5] for n in os.listdir(cases) if n.endswith(".html"))
    for name in names:
        with open(os.path.join(cases, name + ".html"), "rb") as f:
            html = f.read()
        args = []
        match = re.match(rb"<!-- args: (.*?) -->", html)
        if match:
            args = match.group(1).decode().split()
        result = subprocess.run([program] + args, input=html, capture_output=True, timeout=60)
        if result.returncode != 0:
            print(f"{name}: exit {result.returncode}: {result.stderr.decode(errors='replace')}")
            failures += 1
            continue
        golden = os.path.join(cases, name + ".paint")
        if update:
            with open(golden, "wb") as f:
                f.write(result.stdout)
            continue
        with open(golden, "rb") as f:
            expected = f.read()
        if expected != result.stdout:
            failures += 1
            print(f"{name}: display list differs")
            got = result.stdout.decode(errors="replace").splitlines()
            want = expected.decode(errors="replace").splitlines()
            for i in range(max(len(got), len(want))):
                a = want[i] if i < len(want) else "<none>"
                b = got[i] if i < len(got) else "<none>"
                if a != b:
                    print(f"  line {i + 1}: expected {a!r}\n           got      {b!r}")
                    break
    print(f"{len(names) - failures} of {len(names)} cases agree")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
