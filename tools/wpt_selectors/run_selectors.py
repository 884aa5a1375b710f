#!/usr/bin/env python3
"""The WPT dom/nodes/selectors.js cases through the layout engine's selector matching.

    tools/wpt_selectors/run_selectors.py WPT_DIR [--binary build/bin/brindle-selectors]

Reads dom/nodes/selectors.js and its fixed document
(dom/nodes/ParentNode-querySelector-All-content.html) from a WPT checkout, and checks
every case that applies to an HTML document queried as a whole: each invalid selector
must be refused, each valid one must match exactly its expected ids in tree order. The
cases that differ are compared with known_departures.txt (one selector a line, in JSON
string form, a tab, the reason); the run fails when the two lists are not the same.
"""

import argparse
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def js_string(text, start):
    """The JavaScript string literal at `start` (a quote) and the index after it."""
    quote = text[start]
    out = []
    i = start + 1
    simple = {"n": "\n", "t": "\t", "r": "\r", "b": "\b", "f": "\f", "v": "\v", "0": "\0"}
    while text[i] != quote:
        c = text[i]
        if c == "\\":
            i += 1
            c = text[i]
            if c == "u":
                out.append(chr(int(text[i + 1:i + 5], 16)))
                i += 4
            elif c == "x":
                out.append(chr(int(text[i + 1:i + 3], 16)))
                i += 2
            else:
                out.append(simple.get(c, c))
        else:
            out.append(c)
        i += 1
    return "".join(out), i + 1


def array_after(text, key):
    """The strings of the array literal that follows `key`, or None without one."""
    at = text.find(key)
    if at < 0:
        return None
    i = text.index("[", at) + 1
    values = []
    while text[i] != "]":
        if text[i] in "\"'":
            value, i = js_string(text, i)
            values.append(value)
        elif text.startswith("/*", i):
            i = text.index("*/", i) + 2
        else:
            i += 1
    return values


def entries(source, name):
    """The object literals of `var NAME = [ ... ];`, each as (selector, expect, exclude)."""
    start = source.index("var " + name)
    body = source[source.index("[", start) + 1:]
    found = []
    i = 0
    depth = 0
    entry_start = None
    while i < len(body):
        c = body[i]
        if c in "\"'":
            _, i = js_string(body, i)
            continue
        if c == "/" and body.startswith("//", i):
            i = body.index("\n", i)
            continue
        if c == "/" and body.startswith("/*", i):
            i = body.index("*/", i) + 2
            continue
        if c == "{":
            depth += 1
            if depth == 1:
                entry_start = i
        elif c == "}":
            depth -= 1
            if depth == 0:
                found.append(body[entry_start:i + 1])
        elif c == "]" and depth == 0:
            break
        i += 1
    cases = []
    for entry in found:
        at = entry.index("selector:")
        quote = entry.index("\"", at) if "\"" in entry[at:at + 12] else entry.index("'", at)
        selector, after = js_string(entry, quote)
        expect = array_after(entry[after:], "expect:")
        exclude = array_after(entry[after:], "exclude:") or []
        cases.append((selector, expect, exclude))
    return cases


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("wpt")
    parser.add_argument("--binary", default=os.path.join(ROOT, "build", "bin", "brindle-selectors"))
    args = parser.parse_args()
    nodes = os.path.join(args.wpt, "dom", "nodes")
    with open(os.path.join(nodes, "selectors.js"), encoding="utf-8") as f:
        source = f.read()
    page = os.path.join(nodes, "ParentNode-querySelector-All-content.html")

    cases = [(s, None, []) for s, _, _ in entries(source, "invalidSelectors")]
    cases += [c for c in entries(source, "validSelectors") if "document" not in c[2] and "html" not in c[2]]
    feed = "\0".join(s for s, _, _ in cases).encode("utf-8")
    result = subprocess.run([args.binary, page], input=feed, capture_output=True, check=True)
    lines = result.stdout.decode("utf-8").split("\n")

    failures = []
    for (selector, expect, _), line in zip(cases, lines):
        got = None if line == "invalid" else ([] if line == "" else line.split("\t"))
        if got != expect:
            failures.append((selector, expect, got))

    known = {}
    with open(os.path.join(HERE, "known_departures.txt"), encoding="utf-8") as f:
        for row in f:
            row = row.rstrip("\n")
            if row and not row.startswith("#"):
                selector, reason = row.split("\t", 1)
                known[json.loads(selector)] = reason
    failed = {selector for selector, _, _ in failures}
    passed = len(cases) - len(failures)
    print(f"selectors.js: {passed} of {len(cases)} cases pass, {len(failures)} listed departures")
    status = 0
    for selector, expect, got in failures:
        if selector not in known:
            print(f"new failure: {json.dumps(selector, ensure_ascii=False)} expected {expect} got {got}")
            status = 1
    for selector in known:
        if selector not in failed:
            print(f"listed but passing: {json.dumps(selector, ensure_ascii=False)}")
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
