#!/usr/bin/env python3
"""Runs the regular-expression syntax tests of a test262 checkout against vellum-regexp.

For every test file under the chosen folders it extracts the regular-expression
literals and the `RegExp(...)` / `new RegExp(...)` calls whose arguments are string
literals, and decides what the test expects of each:
  - a test with `negative: phase: parse, type: SyntaxError` expects at least one of
    its literals to be refused (literals after `$DONOTEVALUATE()`);
  - a `RegExp` call inside `assert.throws(SyntaxError, ...)` expects a refusal;
  - every other extracted pattern is expected to be valid.
A file passes when every expectation drawn from it holds. Files from which nothing
could be extracted are counted as skipped.

Usage: run_test262_regexp.py --test262 DIR --binary build/bin/vellum-regexp [--failures FILE] [--wide]
"""

import argparse
import os
import re
import subprocess
import sys

FOLDERS = [
    "test/built-ins/RegExp/property-escapes",
    "test/built-ins/RegExp/unicodeSets",
    "test/built-ins/RegExp/named-groups",
    "test/built-ins/RegExp/regexp-modifiers",
    "test/language/literals/regexp",
]

# With --wide: the rest of the RegExp tests and the Annex B ones (many are about
# matching, not syntax; their patterns are still expected to be valid).
WIDE_FOLDERS = [
    "test/built-ins/RegExp",
    "test/annexB/built-ins/RegExp",
    "test/annexB/language/literals/regexp",
]

KEYWORDS_BEFORE_EXPRESSION = {
    "return", "typeof", "case", "do", "else", "in", "of", "new", "delete", "void", "throw",
    "instanceof", "yield", "await",
}


def frontmatter(text):
    match = re.search(r"/\*---(.*?)---\*/", text, re.S)
    return match.group(1) if match else ""


def is_parse_negative(meta):
    return re.search(r"negative:\s*\n\s*phase:\s*parse\s*\n\s*type:\s*SyntaxError", meta) is not None


def read_string_literal(text, at):
    """Reads a JS string literal starting at its quote; returns (UTF-16 units, end) or None."""
    quote = text[at]
    i = at + 1
    units = []
    simple = {"n": 10, "t": 9, "r": 13, "b": 8, "f": 12, "v": 11, "0": 0}
    while i < len(text):
        c = text[i]
        if c == quote:
            return units, i + 1
        if c == "\n":
            return None
        if c == "\\":
            i += 1
            if i >= len(text):
                return None
            e = text[i]
            if e in simple and not (e == "0" and i + 1 < len(text) and text[i + 1].isdigit()):
                units.append(simple[e])
                i += 1
            elif e == "x":
                units.append(int(text[i + 1:i + 3], 16))
                i += 3
            elif e == "u":
                if text[i + 1] == "{":
                    end = text.index("}", i)
                    cp = int(text[i + 2:end], 16)
                    i = end + 1
                else:
                    cp = int(text[i + 1:i + 5], 16)
                    i += 5
                if cp > 0xFFFF:
                    cp -= 0x10000
                    units.extend([0xD800 + (cp >> 10), 0xDC00 + (cp & 0x3FF)])
                else:
                    units.append(cp)
            elif e == "\n":
                i += 1
            elif e in "01234567":
                return None  # Legacy octal escapes are not worth decoding here.
            else:
                for unit in e.encode("utf-16-le").decode("utf-16-le"):
                    units.extend(encode_utf16(ord(unit)))
                i += 1
        else:
            units.extend(encode_utf16(ord(c)))
            i += 1
    return None


def encode_utf16(cp):
    if cp > 0xFFFF:
        cp -= 0x10000
        return [0xD800 + (cp >> 10), 0xDC00 + (cp & 0x3FF)]
    return [cp]


def units_to_wtf8(units):
    out = bytearray()
    i = 0
    while i < len(units):
        u = units[i]
        if 0xD800 <= u <= 0xDBFF and i + 1 < len(units) and 0xDC00 <= units[i + 1] <= 0xDFFF:
            cp = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00)
            out += chr(cp).encode("utf-8")
            i += 2
            continue
        if 0xD800 <= u <= 0xDFFF:
            out += bytes([0xE0 | (u >> 12), 0x80 | ((u >> 6) & 0x3F), 0x80 | (u & 0x3F)])
        else:
            out += chr(u).encode("utf-8")
        i += 1
    return bytes(out)


def scan(text):
    """Yields ("literal", pattern, flags, offset) and ("call", pattern, flags, offset)."""
    i = 0
    n = len(text)
    previous = ""  # The last significant token.
    while i < n:
        c = text[i]
        if c in " \t\r\n":
            i += 1
            continue
        if text.startswith("//", i):
            end = text.find("\n", i)
            i = n if end < 0 else end
            continue
        if text.startswith("/*", i):
            end = text.find("*/", i + 2)
            i = n if end < 0 else end + 2
            continue
        if c in "'\"":
            result = read_string_literal(text, i)
            if result is None:
                end = text.find("\n", i)
                i = n if end < 0 else end
            else:
                i = result[1]
            previous = "string"
            continue
        if c == "`":
            j = i + 1
            while j < n and text[j] != "`":
                j += 2 if text[j] == "\\" else 1
            i = j + 1
            previous = "string"
            continue
        if c.isalpha() or c in "_$":
            j = i
            while j < n and (text[j].isalnum() or text[j] in "_$"):
                j += 1
            word = text[i:j]
            if word == "RegExp":
                call = read_regexp_call(text, j)
                if call is not None:
                    yield ("call", call[0], call[1], i)
            previous = word
            i = j
            continue
        if c.isdigit():
            j = i
            while j < n and (text[j].isalnum() or text[j] == "."):
                j += 1
            previous = "number"
            i = j
            continue
        if c == "/":
            division = previous in (")", "]", "number", "string") or (
                previous and (previous[0].isalnum() or previous[0] in "_$") and previous not in KEYWORDS_BEFORE_EXPRESSION)
            if not division:
                literal = read_regexp_literal(text, i)
                if literal is None:
                    yield ("unextractable", b"", b"", i)
                    break
                else:
                    yield ("literal", literal[0], literal[1], i)
                    i = literal[2]
                    previous = "regexp"
                    continue
            i += 1
            previous = "/"
            continue
        previous = c
        i += 1


def read_regexp_literal(text, at):
    i = at + 1
    in_class = False
    while i < len(text):
        c = text[i]
        if c in "\n\r\u2028\u2029":
            return None
        if c == "\\":
            if i + 1 < len(text) and text[i + 1] in "\n\r\u2028\u2029":
                return None
            i += 2
            continue
        if c == "[":
            in_class = True
        elif c == "]":
            in_class = False
        elif c == "/" and not in_class:
            body = text[at + 1:i]
            j = i + 1
            while j < len(text) and (text[j].isalnum() or text[j] in "_$"):
                j += 1
            # An escaped flag or a second slash right after the literal is a lexical or
            # grammar error of the script, not of the pattern.
            if j < len(text) and text[j] in "\\/":
                return None
            return body, text[i + 1:j], j
        i += 1
    return None


def read_regexp_call(text, at):
    """At the end of `RegExp`: reads `("pattern"[, "flags"])` with literal strings only."""
    i = at
    while i < len(text) and text[i] in " \t":
        i += 1
    if i >= len(text) or text[i] != "(":
        return None
    i += 1
    while i < len(text) and text[i] in " \t\n":
        i += 1
    if i >= len(text) or text[i] not in "'\"":
        return None
    first = read_string_literal(text, i)
    if first is None:
        return None
    i = first[1]
    while i < len(text) and text[i] in " \t\n":
        i += 1
    flags = []
    if i < len(text) and text[i] == ",":
        i += 1
        while i < len(text) and text[i] in " \t\n":
            i += 1
        if i >= len(text) or text[i] not in "'\"":
            return None
        second = read_string_literal(text, i)
        if second is None:
            return None
        flags = second[0]
        i = second[1]
        while i < len(text) and text[i] in " \t\n":
            i += 1
    if i >= len(text) or text[i] != ")":
        return None
    return units_to_wtf8(first[0]), units_to_wtf8(flags)


def throws_regions(text):
    """Spans of `assert.throws(SyntaxError, ...)` calls, and of `try` blocks whose
    `catch` tests for a SyntaxError (the older tests' form)."""
    regions = []
    for match in re.finditer(r"\btry\s*\{", text):
        depth = 1
        i = match.end()
        while i < len(text) and depth > 0:
            if text[i] in "'\"":
                literal = read_string_literal(text, i)
                if literal is not None:
                    i = literal[1]
                    continue
            if text[i] == "{":
                depth += 1
            elif text[i] == "}":
                depth -= 1
            i += 1
        handler = re.match(r"\s*catch\s*\(\s*(\w+)\s*\)\s*\{", text[i:])
        if handler and re.search(r"\b%s\s+instanceof\s+SyntaxError" % handler.group(1), text[i:i + 400]):
            regions.append((match.start(), i))
    for match in re.finditer(r"assert\.throws\(\s*SyntaxError\s*,", text):
        depth = 1
        i = match.end()
        while i < len(text) and depth > 0:
            if text[i] == "(":
                depth += 1
            elif text[i] == ")":
                depth -= 1
            i += 1
        regions.append((match.start(), i))
    return regions


def collect(test262, folders):
    files = []
    for folder in folders:
        root = os.path.join(test262, folder)
        for directory, _, names in os.walk(root):
            for name in sorted(names):
                if name.endswith(".js") and not name.startswith("_"):
                    files.append((folder, os.path.join(directory, name)))
    files.sort()
    return files


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--test262", required=True)
    parser.add_argument("--binary", required=True)
    parser.add_argument("--failures")
    parser.add_argument("--wide", action="store_true")
    args = parser.parse_args()
    folders = FOLDERS
    if args.wide:
        folders = [f for f in FOLDERS if not f.startswith("test/built-ins/RegExp/")] + WIDE_FOLDERS

    cases = []  # (file index, pattern bytes, flags bytes, expect_valid)
    files = collect(args.test262, folders)
    negative_files = set()
    for index, (folder, path) in enumerate(files):
        with open(path, encoding="utf-8", errors="surrogatepass") as handle:
            text = handle.read()
        meta = frontmatter(text)
        body = text[text.find("---*/") + 5:] if "---*/" in text else text
        negative = is_parse_negative(meta)
        if negative:
            negative_files.add(index)
            after = body.split("$DONOTEVALUATE();", 1)[-1]
            found = list(scan(after))
            if any(kind == "unextractable" for kind, _, _, _ in found):
                continue
            for kind, pattern, flags, _ in found:
                if kind == "literal":
                    cases.append((index, pattern.encode("utf-8", "surrogatepass"), flags.encode(), False))
            continue
        regions = throws_regions(body)
        for kind, pattern, flags, offset in scan(body):
            if kind == "literal":
                cases.append((index, pattern.encode("utf-8", "surrogatepass"), flags.encode(), True))
            elif kind == "call":
                inside = any(start <= offset < end for start, end in regions)
                cases.append((index, pattern, flags, not inside))

    records = bytearray()
    for _, pattern, flags, _ in cases:
        records += b"%d %d\n" % (len(pattern), len(flags)) + pattern + flags
    run = subprocess.run([args.binary, "--batch"], input=bytes(records), capture_output=True, check=True)
    answers = run.stdout.decode("utf-8", "replace").splitlines()
    if len(answers) != len(cases):
        sys.exit("vellum-regexp answered %d of %d records" % (len(answers), len(cases)))

    per_file = {}
    for (index, pattern, flags, expect_valid), answer in zip(cases, answers):
        per_file.setdefault(index, []).append((pattern, flags, expect_valid, answer))

    summary = {}
    failures = []
    for index, (folder, path) in enumerate(files):
        entry = summary.setdefault(folder, [0, 0, 0])
        results = per_file.get(index)
        if not results:
            entry[2] += 1
            continue
        if index in negative_files:
            ok = any(answer != "ok" for _, _, _, answer in results)
        else:
            ok = all((answer == "ok") == expect_valid for _, _, expect_valid, answer in results)
        if ok:
            entry[0] += 1
        else:
            entry[1] += 1
            bad = [r for r in results if (r[3] == "ok") != r[2] or index in negative_files]
            failures.append((path, bad))

    total = [0, 0, 0]
    print("%-45s %7s %7s %7s" % ("folder", "pass", "fail", "skipped"))
    for folder in folders:
        entry = summary.get(folder, [0, 0, 0])
        print("%-45s %7d %7d %7d" % (folder, entry[0], entry[1], entry[2]))
        total = [a + b for a, b in zip(total, entry)]
    print("%-45s %7d %7d %7d" % ("total", total[0], total[1], total[2]))
    print("patterns checked: %d" % len(cases))
    version = subprocess.run([args.binary, "--unicode-version"], capture_output=True, text=True).stdout.strip()
    print("Unicode property tables: %s" % version)

    if args.failures:
        with open(args.failures, "w", encoding="utf-8") as handle:
            for path, bad in failures:
                handle.write(path + "\n")
                for pattern, flags, expect_valid, answer in bad:
                    handle.write("  /%s/%s expected %s, got %s\n" % (
                        pattern.decode("utf-8", "replace"), flags.decode("utf-8", "replace"),
                        "valid" if expect_valid else "SyntaxError", answer))


if __name__ == "__main__":
    main()
