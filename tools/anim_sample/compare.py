#!/usr/bin/python3
"""anim-sample's values against the reference browser's.

  compare.py CASE.expected CASE.reference [CASE.departures]

Reads the `at T #ID NAME=VALUE ...` lines of both (event lines are anim-sample's own) and
compares each value: numbers within 0.01 (used widths and heights within the browser's
layout grid of 1/64 px), colour channels within 1, other words exactly.
A value named in the departures file (lines `at T #ID NAME  reason`) may differ; one that
is listed but agrees is reported too, so the list stays exact. Exit status 1 on any
unlisted difference or stale listing.
"""
import os
import re
import sys

NUMBER = re.compile(r'-?\d+(\.\d+)?(e-?\d+)?')


def values(path):
    out = {}
    with open(path) as f:
        for line in f:
            words = line.split()
            if len(words) < 3 or words[0] != 'at':
                continue
            t, element = '%.3f' % float(words[1]), words[2]
            for pair in re.findall(r'(\S+?)=(.*?)(?= \S+?=|$)', ' '.join(words[3:])):
                out[(t, element, pair[0])] = pair[1].strip()
    return out


def agrees(name, a, b):
    na, nb = NUMBER.findall(a), NUMBER.findall(b)
    if NUMBER.sub('#', a) != NUMBER.sub('#', b):
        return False
    # The browser lays boxes out on a grid of 1/64 px, and its used widths and heights
    # show it: lengths within one grid step agree.
    tolerance = 1.0 if 'color' in name else 1 / 64 if a.endswith('px') and name in ('width', 'height') else 0.01
    numbers_a = [float(m.group(0)) for m in NUMBER.finditer(a)]
    numbers_b = [float(m.group(0)) for m in NUMBER.finditer(b)]
    return len(na) == len(nb) and all(abs(x - y) <= tolerance + 1e-9 for x, y in zip(numbers_a, numbers_b))


def main():
    ours, theirs = values(sys.argv[1]), values(sys.argv[2])
    listed = {}
    if len(sys.argv) > 3 and os.path.exists(sys.argv[3]):
        with open(sys.argv[3]) as f:
            for line in f:
                words = line.split()
                if len(words) >= 4 and words[0] == 'at':
                    listed[('%.3f' % float(words[1]), words[2], words[3])] = ' '.join(words[4:])
    failures = 0
    compared = 0
    for key in sorted(theirs):
        if key not in ours:
            print('missing: at %s %s %s' % key)
            failures += 1
            continue
        compared += 1
        same = agrees(key[2], ours[key], theirs[key])
        if not same and key not in listed:
            print('differs: at %s %s %s: ours %s, the browser %s' % (key + (ours[key], theirs[key])))
            failures += 1
        elif same and key in listed:
            print('listed but agrees: at %s %s %s' % key)
            failures += 1
    print('compare.py: %d values, %d listed departures, %d failures' % (compared, len(listed), failures))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
