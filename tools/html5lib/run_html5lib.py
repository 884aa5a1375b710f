#!/usr/bin/env python3
"""Runs the html5lib tokenizer and tree-construction tests through tamsin-tokens and
tamsin-tree and reports the pass counts.

Usage: run_html5lib.py BIN_DIR SUITE_DIR [--show-failures] [--write-failures FILE]

SUITE_DIR holds the suites' tokenizer/ and tree-construction/ folders. Cases that
differ on purpose are listed in known_departures.txt beside this script (one case
id a line, "# reason" lines above each group); the run fails when a case fails that
is not listed there, or when a listed case passes.

Only the output is compared (tokens or tree), not the error lists: the parser's
error codes are its own. Skipped: fragment cases (the parser has no fragment
parsing), cases with the scripting flag on (scripting is always off), tokenizer
cases whose input holds lone surrogates (not expressible as UTF-8).
"""
import json
import os
import subprocess
import sys


def run_batch(program, records):
    """records: list of (header_line, bytes). Returns outputs in order."""
    payload = bytearray()
    for header, data in records:
        payload += header.encode() + b"\n" + data
    result = subprocess.run([program, "--batch"], input=bytes(payload), stdout=subprocess.PIPE, check=True)
    outputs = result.stdout.decode("utf-8", "surrogateescape").split("#end\n")
    return outputs[: len(records)]


def has_lone_surrogate(text):
    return any(0xD800 <= ord(c) <= 0xDFFF for c in text)


def unescape_double(text):
    return json.loads('"' + text.replace('"', '\\"') + '"') if text is not None else None


def normalise_expected_tokens(output):
    merged = []
    for token in output:
        token = list(token)
        if token[0] == "Character" and merged and merged[-1][0] == "Character":
            merged[-1][1] += token[1]
            continue
        if token[0] == "StartTag" and len(token) == 4 and not token[3]:
            token = token[:3]
        if token[0] == "EndTag":
            token = token[:2]
        merged.append(token)
    return merged


def tokenizer_cases(suite_dir):
    folder = os.path.join(suite_dir, "tokenizer")
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".test"):
            continue
        data = json.load(open(os.path.join(folder, name), encoding="utf-8"))
        for index, test in enumerate(data.get("tests", [])):
            text = test["input"]
            output = test["output"]
            if test.get("doubleEscaped"):
                text = unescape_double(text)
                output = json.loads(json.dumps(output))
                fixed = []
                for token in output:
                    fixed.append([unescape_double(x) if isinstance(x, str) else
                                  ({unescape_double(k): unescape_double(v) for k, v in x.items()} if isinstance(x, dict) else x)
                                  for x in token])
                output = fixed
            states = test.get("initialStates", ["Data state"])
            for state in states:
                case_id = f"tokenizer/{name}#{index}:{state}"
                if has_lone_surrogate(text) or has_lone_surrogate(json.dumps(output, ensure_ascii=False)):
                    yield case_id, None, None, None, None
                    continue
                yield case_id, text, state, test.get("lastStartTag", ""), normalise_expected_tokens(output)


def tree_cases(suite_dir):
    folder = os.path.join(suite_dir, "tree-construction")
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".dat"):
            continue
        lines = open(os.path.join(folder, name), encoding="utf-8", newline="").read().split("\n")
        tests = []
        current = None
        section = None
        for line in lines:
            if line == "#data" and (current is None or section == "document" and (not current.get("document_done"))):
                if current is not None:
                    tests.append(current)
                current = {"data": [], "document": [], "flags": set()}
                section = "data"
                continue
            if current is None:
                continue
            if line.startswith("#") and line[1:] in ("errors", "new-errors", "document-fragment", "script-off",
                                                     "script-on", "document"):
                section = line[1:]
                if section in ("document-fragment", "script-off", "script-on"):
                    current["flags"].add(section)
                continue
            if section == "data":
                current["data"].append(line)
            elif section == "document":
                current["document"].append(line)
        if current is not None:
            tests.append(current)
        for index, test in enumerate(tests):
            case_id = f"tree-construction/{name}#{index}"
            data = "\n".join(test["data"])
            document = test["document"]
            # The document ends at the blank line that separates tests.
            while document and document[-1] == "":
                document.pop()
            expected = "\n".join(document) + "\n" if document else ""
            yield case_id, data, expected, test["flags"]


def main():
    bin_dir, suite_dir = sys.argv[1], sys.argv[2]
    show = "--show-failures" in sys.argv
    write_file = None
    if "--write-failures" in sys.argv:
        write_file = sys.argv[sys.argv.index("--write-failures") + 1]
    here = os.path.dirname(os.path.abspath(__file__))
    known = set()
    departures = os.path.join(here, "known_departures.txt")
    if os.path.exists(departures):
        for line in open(departures, encoding="utf-8"):
            line = line.strip()
            if line and not line.startswith("#"):
                known.add(line)

    failures = []
    counts = {}

    # Tokenizer.
    cases = list(tokenizer_cases(suite_dir))
    runnable = [c for c in cases if c[1] is not None]
    counts["tokenizer skipped (lone surrogates)"] = len(cases) - len(runnable)
    outputs = run_batch(os.path.join(bin_dir, "tamsin-tokens"),
                        [(f"{state}\t{last}\t{len(text.encode())}", text.encode()) for _, text, state, last, _ in runnable])
    passed = 0
    for (case_id, text, state, last, expected), out in zip(runnable, outputs):
        got = [json.loads(line) for line in out.splitlines() if line]
        if got == expected:
            passed += 1
        else:
            failures.append((case_id, text, json.dumps(expected, ensure_ascii=False), json.dumps(got, ensure_ascii=False)))
    counts["tokenizer passed"] = passed
    counts["tokenizer run"] = len(runnable)

    # Tree construction.
    cases = list(tree_cases(suite_dir))
    runnable = [c for c in cases if not (c[3] & {"document-fragment", "script-on"})]
    counts["tree skipped (fragment or scripting on)"] = len(cases) - len(runnable)
    outputs = run_batch(os.path.join(bin_dir, "tamsin-tree"),
                        [(str(len(data.encode())), data.encode()) for _, data, _, _ in runnable])
    passed = 0
    passed_script_off = 0
    run_script_off = 0
    for (case_id, data, expected, flags), out in zip(runnable, outputs):
        if "script-off" in flags:
            run_script_off += 1
        if out == expected:
            passed += 1
            if "script-off" in flags:
                passed_script_off += 1
        else:
            failures.append((case_id, data, expected, out))
    counts["tree passed"] = passed
    counts["tree run"] = len(runnable)
    counts["tree script-off cases passed"] = passed_script_off
    counts["tree script-off cases run"] = run_script_off

    failed_ids = {f[0] for f in failures}
    unexpected = [f for f in failures if f[0] not in known]
    fixed = sorted(known - failed_ids)
    for key, value in counts.items():
        print(f"{key}: {value}")
    print(f"failures: {len(failures)} (listed departures: {len(failed_ids & known)}, unexpected: {len(unexpected)})")
    if fixed:
        print(f"listed departures that now pass: {len(fixed)}")
        for case_id in fixed:
            print("  " + case_id)
    if show:
        for case_id, data, expected, got in unexpected:
            print("=" * 70)
            print(case_id)
            print("input:   ", repr(data))
            print("expected:\n" + expected)
            print("got:\n" + got)
    if write_file:
        with open(write_file, "w", encoding="utf-8") as f:
            for case_id, data, _, _ in failures:
                f.write(f"{case_id}\t{data!r}\n")
    return 1 if unexpected or fixed else 0


if __name__ == "__main__":
    sys.exit(main())
