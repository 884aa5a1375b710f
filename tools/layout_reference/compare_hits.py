#!/usr/bin/python3
"""Compares brindle-layout's hit tests with the reference browser's hit tables.

  compare_hits.py CASES_DIR BRINDLE_LAYOUT [--departures FILE] [--list]

Each case is NAME.html with NAME.hits beside it (written by reference_hits.py). Every case
is laid out at 200 x 200 and hit with --hit-grid 7, its <!-- scroll ID X Y --> comments
passed as --scroll ID=X,Y. A point the layout hits nothing at counts as html, as the
browser's root element covers the viewport. Prints each point that differs and
`agree N of M points`. With --departures FILE, the points listed there (`CASE X Y  reason`,
`#` starts a comment) are known departures: the run fails on a difference not listed, on a
listed point that agrees again, and on a failed run. --list prints today's differences in
the list's format.
"""
import os, re, subprocess, sys

def table(text):
    out = {}
    for line in text.splitlines():
        parts = line.split()
        if len(parts) == 3:
            out[(float(parts[0]), float(parts[1]))] = parts[2]
    return out

def read_departures(path):
    listed = set()
    for line in open(path):
        line = line.split('#', 1)[0].strip()
        if line:
            parts = line.split()
            listed.add((parts[0], float(parts[1]), float(parts[2])))
    return listed

def main():
    args = sys.argv[1:]
    listing = '--list' in args
    args = [a for a in args if a != '--list']
    departures = None
    if '--departures' in args:
        k = args.index('--departures')
        departures = read_departures(args[k + 1])
        del args[k:k + 2]
    cases, tool = args[0], args[1]
    agree = total = failed = 0
    seen = set()
    unlisted = []
    for name in sorted(f for f in os.listdir(cases) if f.endswith('.html')):
        case = name[:-5]
        expected_path = os.path.join(cases, case + '.hits')
        if not os.path.exists(expected_path):
            continue
        doc = open(os.path.join(cases, name)).read()
        options = ['--width', '200', '--height', '200', '--hit-grid', '7']
        for ident, x, y in re.findall(r'<!-- scroll (\S+) (-?[\d.]+) (-?[\d.]+) -->', doc):
            options += ['--scroll', '%s=%s,%s' % (ident, x, y)]
        run = subprocess.run([tool] + options, input=doc, capture_output=True, text=True)
        if run.returncode != 0:
            print('%s: brindle-layout failed' % case)
            failed += 1
            continue
        got = table(run.stdout)
        for point, wanted in sorted(table(open(expected_path).read()).items()):
            total += 1
            have = got.get(point, 'none')
            if have == 'none':
                have = 'html'
            if have == wanted:
                agree += 1
                if departures is not None and (case, point[0], point[1]) in departures:
                    unlisted.append('%s %g %g agrees again' % (case, point[0], point[1]))
                continue
            seen.add((case, point[0], point[1]))
            if listing:
                print('%-12s %g %g  expected %s got %s' % (case, point[0], point[1], wanted, have))
            else:
                print('%s: %g %g expected %s got %s' % (case, point[0], point[1], wanted, have))
            if departures is not None and (case, point[0], point[1]) not in departures:
                unlisted.append('%s %g %g not listed' % (case, point[0], point[1]))
    print('agree %d of %d points' % (agree, total))
    if listing:
        return 0
    if departures is not None and (unlisted or failed):
        for line in unlisted:
            print(line)
        return 1
    return 1 if failed else 0

if __name__ == '__main__':
    sys.exit(main())
