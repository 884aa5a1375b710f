#!/usr/bin/env python3
"""Checks every include and CMake link of the tree against the module READMEs.

A module is any folder with a README.md (the root README is the project's, not a
module); it is named by its path from the root. A source file belongs to the
nearest ancestor folder with a README, and so does the target of a quoted include
(every quoted include is a path from the root). A module's README says what it
may reach, each line starting a line of its own (not indented) and running on until a blank line
or the next such line:

    May depend on: base, platform, ozmin-safe/ozmin_meter, abseil
    Must not depend on: shell, tools
    Tests may also use: tools/standin, os

An entry is a module path (that module only, not its sub-modules), a file path
(that header only), one of the libraries below, `none` or `anything`. Text in
parentheses is a remark and is ignored. "Tests may also use" applies to
`*_test.cpp`, `*_fuzz.cpp` and files under a `testing/` folder; tests may always
use GoogleTest and the operating system.

The check fails on: an include or link to another module (ancestor and descendant
included) that its lines do not allow, or that they forbid; a library header the
lines do not allow; a cycle of modules over product includes; a README entry that
names nothing; a module README without "May depend on". Breaches that are known
and waiting for a mend are listed in tools/deps/known_breaches.txt as
`file:line -> target` (the line is for the reader: a listed breach matches any
line of its file with that target) or `cycle: a, b` (the modules of one cycle,
sorted); a listed breach that no longer occurs fails the check too, so the list
only shrinks.

Usage: check_deps.py [--root DIR] [--list]   (--list prints today's breaches in the
list's format, for the list, and exits 0)
"""

import argparse
import os
import re
import subprocess
import sys

# Library name -> patterns of the angle-bracket headers that mean it.
LIBRARIES = {
    "abseil": [r"absl/"],
    "GMP": [r"gmp\.h$", r"gmpxx\.h$"],
    "utf8proc": [r"utf8proc\.h$"],
    "libseccomp": [r"seccomp\.h$"],
    "libsodium": [r"sodium\.h$", r"sodium/"],
    "cairo": [r"cairo\.h$", r"cairo/"],
    "benchmark": [r"benchmark/"],
    "gtest": [r"gtest/", r"gmock/"],
    # The operating system's own interfaces; product code reaches them through platform/.
    "os": [r"sys/", r"linux/", r"asm/", r"unistd\.h$", r"fcntl\.h$", r"poll\.h$", r"signal\.h$",
           r"sched\.h$", r"dlfcn\.h$", r"pthread\.h$", r"termios\.h$", r"spawn\.h$", r"dirent\.h$",
           r"pwd\.h$", r"grp\.h$", r"netinet/", r"arpa/", r"netdb\.h$", r"syscall\.h$", r"elf\.h$",
           r"link\.h$", r"execinfo\.h$", r"ucontext\.h$", r"semaphore\.h$", r"mqueue\.h$"],
}
ALWAYS_FOR_TESTS = {"gtest", "os"}
KEYS = ("May depend on:", "Must not depend on:", "Tests may also use:")
SOURCE_EXTENSIONS = (".h", ".hpp", ".cpp", ".cc", ".c", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def tracked_files(root):
    try:
        out = subprocess.run(["git", "-C", root, "ls-files", "--cached", "--others", "--exclude-standard"],
                             check=True, capture_output=True, text=True).stdout
        files = [f for f in out.splitlines() if os.path.isfile(os.path.join(root, f))]
    except (OSError, subprocess.CalledProcessError):
        files = []
        for d, dirs, names in os.walk(root):
            dirs[:] = [x for x in dirs if not x.startswith((".", "build"))]
            for n in names:
                files.append(os.path.relpath(os.path.join(d, n), root))
    return sorted(f.replace(os.sep, "/") for f in files)


class Rules:
    def __init__(self, module, readme):
        self.module = module
        self.readme = readme
        self.found = {}  # key -> list of (entry, line)
        self.may = set()
        self.must_not = set()
        self.tests = set()
        self.anything = False


def parse_readme(root, module, readme, errors):
    rules = Rules(module, readme)
    with open(os.path.join(root, readme), encoding="utf-8") as f:
        lines = f.read().split("\n")
    current = None
    for number, line in enumerate(lines, 1):
        stripped = line.strip()
        key = next((k for k in KEYS if line.startswith(k)), None)  # not in indented examples
        if key:
            if key in rules.found:
                errors.append(f"{readme}:{number}: \"{key}\" given twice")
            current = (key, number, [stripped[len(key):]])
            rules.found[key] = current
        elif current and stripped and not stripped.startswith("#"):
            current[2].append(stripped)
        else:
            current = None
    for key, (_, number, parts) in rules.found.items():
        text = " ".join(parts)
        text = re.sub(r"\([^)]*\)", "", text)  # remarks
        entries = [e.strip().strip("`").rstrip(".").strip() for e in text.split(",")]
        entries = [e for e in entries if e]
        rules.found[key] = [(e, number) for e in entries]
    if "May depend on:" not in rules.found:
        errors.append(f"{readme}:1: no \"May depend on:\" line")
    return rules


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
    parser.add_argument("--list", action="store_true", help="print today's breaches in the list's format")
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    files = tracked_files(root)
    fileset = set(files)
    errors = []

    modules = sorted(os.path.dirname(f) for f in files if os.path.basename(f) == "README.md" and "/" in f)
    moduleset = set(modules)

    def module_of(path):
        d = os.path.dirname(path)
        while d:
            if d in moduleset:
                return d
            d = os.path.dirname(d)
        return None

    def is_test(path):
        name = os.path.basename(path)
        stem = os.path.splitext(name)[0]
        return stem.endswith(("_test", "_fuzz")) or "testing" in path.split("/")[:-1]

    rules = {}
    for m in modules:
        r = parse_readme(root, m, m + "/README.md", errors)
        for key, entries in r.found.items():
            target = {"May depend on:": r.may, "Must not depend on:": r.must_not, "Tests may also use:": r.tests}[key]
            for entry, number in entries:
                if entry == "anything" and key == "May depend on:":
                    r.anything = True
                elif entry == "none" and key != "Tests may also use:":
                    pass
                elif entry in moduleset or entry in LIBRARIES or (entry in fileset and entry != m + "/README.md"):
                    if entry == m:
                        errors.append(f"{r.readme}:{number}: names its own module \"{entry}\"")
                    target.add(entry)
                else:
                    errors.append(f"{r.readme}:{number}: \"{entry}\" in \"{key}\" is no module, file or library "
                                  f"(libraries: {', '.join(LIBRARIES)}; or none, anything)")
        for both in sorted(r.may & r.must_not):
            errors.append(f"{r.readme}: \"{both}\" is both allowed and forbidden")
        rules[m] = r

    def verdict(src_module, test, target_module, target_file):
        """None if allowed, else the rule broken."""
        r = rules[src_module]
        if test and (target_module in r.tests or target_file in r.tests):
            return None  # a test's own list wins over "Must not depend on"
        if target_module in r.must_not or target_file in r.must_not:
            return f"{r.readme} says \"Must not depend on\" {target_module}"
        if r.anything or target_module in r.may or target_file in r.may:
            return None
        if test and target_module in ALWAYS_FOR_TESTS:
            return None
        where = "\"May depend on\"" + (" or \"Tests may also use\"" if test else "")
        return f"{target_module} is not in {r.readme} {where}"

    breaches = []  # (file, line, target, message)
    edges = {}  # (from, to) -> first evidence, product includes only
    for f in files:
        if not f.endswith(SOURCE_EXTENSIONS):
            continue
        m = module_of(f)
        if m is None:
            continue
        test = is_test(f)
        try:
            with open(os.path.join(root, f), encoding="utf-8", errors="replace") as fh:
                text = fh.read().split("\n")
        except OSError:
            continue
        for number, line in enumerate(text, 1):
            inc = INCLUDE.match(line)
            if not inc:
                continue
            kind, path = inc.groups()
            if kind == "<":
                lib = next((name for name, pats in LIBRARIES.items() if any(re.match(p, path) for p in pats)), None)
                if lib is None:
                    continue
                why = verdict(m, test, lib, None)
                if why:
                    breaches.append((f, number, f"<{path}>", f"includes <{path}> ({lib}): {why}"))
                continue
            if path not in fileset:
                if os.path.isfile(os.path.join(os.path.dirname(os.path.join(root, f)), path)):
                    errors.append(f"{f}:{number}: \"{path}\" is relative to its folder; include it from the root")
                continue  # generated or outside the tree: nothing to check
            tm = module_of(path)
            if tm is None or tm == m:
                continue
            if not test:
                edges.setdefault((m, tm), f"{f}:{number}")
            why = verdict(m, test, tm, path)
            if why:
                breaches.append((f, number, path, f"includes {path}: {why}"))

    # CMake links: project targets only (a target belongs to the module of its CMakeLists.txt).
    defined = {}  # target -> (module, is_test)
    links = []  # (file, line, from_target, dep)
    call = re.compile(r"\b(add_library|add_executable|wickhelm_add_test|wickhelm_add_fuzzer|wickhelm_add_benchmark"
                      r"|target_link_libraries)\s*\(([^)]*)\)", re.S)
    for f in files:
        if os.path.basename(f) != "CMakeLists.txt" and not f.endswith(".cmake"):
            continue
        m = module_of(f)
        if m is None:
            continue
        with open(os.path.join(root, f), encoding="utf-8") as fh:
            text = "\n".join(re.sub(r"#.*", "", line) for line in fh.read().split("\n"))
        for c in call.finditer(text):
            fn, body = c.group(1), c.group(2).split()
            if not body or "$" in body[0]:
                continue
            number = text.count("\n", 0, c.start()) + 1
            name = body[0]
            if fn == "target_link_libraries":
                for dep in body[1:]:
                    if dep not in ("PUBLIC", "PRIVATE", "INTERFACE") and "$" not in dep:
                        links.append((f, number, name, dep))
                continue
            if len(body) > 1 and body[1] == "ALIAS":
                defined[name] = (m, None, body[2])
                continue
            test = fn in ("wickhelm_add_test", "wickhelm_add_fuzzer") or "testing" in name or name.endswith("_test")
            defined[name] = (m, test, None)
            if fn.startswith("wickhelm_add_") and "LIBS" in body:
                i = body.index("LIBS") + 1
                while i < len(body) and not body[i].isupper():
                    if "$" not in body[i]:
                        links.append((f, number, name, body[i]))
                    i += 1
    for f, number, name, dep in links:
        if name not in defined or dep not in defined:
            continue
        m, test, _ = defined[name]
        dm, _, aliased = defined[dep]
        if aliased in defined:
            dm = defined[aliased][0]
        if dm == m:
            continue
        why = verdict(m, bool(test), dm, None)
        if why:
            breaches.append((f, number, dep, f"{name} links {dep}: {why}"))

    # Cycles among modules over product includes (Tarjan's strongly connected components).
    graph = {}
    for a, b in edges:
        graph.setdefault(a, []).append(b)
    index, low, stack, on, sccs, counter = {}, {}, [], set(), [], [0]

    def strong(v):
        work = [(v, iter(sorted(graph.get(v, []))))]
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        while work:
            node, it = work[-1]
            nxt = next(it, None)
            if nxt is None:
                work.pop()
                if work:
                    low[work[-1][0]] = min(low[work[-1][0]], low[node])
                if low[node] == index[node]:
                    comp = []
                    while True:
                        w = stack.pop()
                        on.discard(w)
                        comp.append(w)
                        if w == node:
                            break
                    if len(comp) > 1:
                        sccs.append(sorted(comp))
            elif nxt not in index:
                index[nxt] = low[nxt] = counter[0]
                counter[0] += 1
                stack.append(nxt)
                on.add(nxt)
                work.append((nxt, iter(sorted(graph.get(nxt, [])))))
            elif nxt in on:
                low[node] = min(low[node], index[nxt])

    for v in sorted(graph):
        if v not in index:
            strong(v)
    cycles = []
    for comp in sorted(sccs):
        inside = set(comp)
        evidence = [f"{a} -> {b} ({edges[(a, b)]})" for (a, b) in sorted(edges) if a in inside and b in inside]
        cycles.append((", ".join(comp), evidence))

    if args.list:
        for f, number, target, _ in breaches:
            print(f"{f}:{number} -> {target}")
        for comp, _ in cycles:
            print(f"cycle: {comp}")
        for e in errors:
            print(f"# error: {e}", file=sys.stderr)
        return 0

    known_path = os.path.join(root, "tools/deps/known_breaches.txt")
    known = []
    if os.path.isfile(known_path):
        with open(known_path, encoding="utf-8") as fh:
            for number, line in enumerate(fh, 1):
                line = line.split("#", 1)[0].strip()
                if line:
                    known.append((number, line))
    known_breaches, known_cycles = {}, {}
    for number, line in known:
        if line.startswith("cycle:"):
            known_cycles[", ".join(sorted(x.strip() for x in line[6:].split(",")))] = number
            continue
        got = re.match(r"^(\S+?):(\d+)\s*->\s*(\S+)$", line)
        if not got:
            errors.append(f"tools/deps/known_breaches.txt:{number}: not `file:line -> target` or `cycle: a, b`")
            continue
        known_breaches[(got.group(1), got.group(3))] = number
    seen = set()
    for f, number, target, message in breaches:
        if (f, target) in known_breaches:
            seen.add((f, target))
        else:
            errors.append(f"{f}:{number}: {message}")
    for comp, evidence in cycles:
        if comp in known_cycles:
            seen.add(comp)
        else:
            errors.append(f"cycle of modules {comp}: " + "; ".join(evidence))
    for key, number in sorted(known_breaches.items(), key=lambda kv: kv[1]):
        if key not in seen:
            errors.append(f"tools/deps/known_breaches.txt:{number}: {key[0]} -> {key[1]} no longer occurs; "
                          f"delete the line")
    for comp, number in sorted(known_cycles.items(), key=lambda kv: kv[1]):
        if comp not in seen:
            errors.append(f"tools/deps/known_breaches.txt:{number}: the cycle {comp} no longer occurs as listed; "
                          f"delete or update the line (--list prints today's)")
    for e in errors:
        print(e)
    if errors:
        print(f"check_deps: {len(errors)} problem(s); module rules are the README lines "
              f"\"May depend on:\", \"Must not depend on:\", \"Tests may also use:\"")
        return 1
    print(f"check_deps: {len(modules)} modules, {len(breaches)} known breach(es) and {len(cycles)} known cycle(s) left")
    return 0


if __name__ == "__main__":
    sys.exit(main())
