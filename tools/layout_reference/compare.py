#!/usr/bin/python3
"""Compares brindle-layout's element boxes with the reference browser's expected boxes.

  compare.py CASES_DIR BRINDLE_LAYOUT [--departures FILE] [--list]

Each case is NAME.html with NAME.expected beside it (written by reference_boxes.py); the
first line of a case may be a comment <!-- width N --> to lay it out at N px. Every case is
laid out with --verify (a second layout served from the caches and checked against a fresh
one). Boxes are compared to 1/128 px, element by element in document order; html and body
are skipped. Prints each mismatching box, the cache mismatches and `agree N of M boxes`.
A data: SVG image of a case (`src="data:image/svg+xml,..."` whose root names its width and
height) is given that natural size (`--image`), as the browser gives it.

With --departures FILE, the boxes listed there (`CASE INDEX NAME  reason`, one a line, `#`
starts a comment) are the known departures: the run fails on a mismatch not listed, on a
listed box that agrees (the list only shrinks), on any cache mismatch and on a failed run.
--list prints today's mismatches in the list's format and exits 0.
"""
import os, re, subprocess, sys

ITEM = re.compile(r'^\s*(\S+) (\S+) (-?[\d.]+) (-?[\d.]+) (-?[\d.]+) (-?[\d.]+)$')

def width_of(doc):
    m = re.match(r'<!-- width (\d+) -->', doc)
    return int(m.group(1)) if m else 800

def image_options(doc):
    """An --image option for every data: SVG image of the case, with the width and height
    its root element names: the size the browser gives it."""
    options = []
    for url in sorted(set(re.findall(r'src="(data:image/svg\+xml,[^"]*)"', doc))):
        w = re.search(r"width='(\d+)'", url)
        h = re.search(r"height='(\d+)'", url)
        if w and h:
            options += ['--image', '%s=%sx%s' % (url, w.group(1), h.group(1))]
    return options

def element_boxes(lines):
    out = []
    for line in lines:
        m = ITEM.match(line)
        if not m or m.group(2).startswith('"') or m.group(2).startswith('anonymous') or m.group(1) == 'Text':
            continue
        name = m.group(2)
        if name in ('html', 'body'):
            continue
        out.append((name, tuple(float(m.group(k)) for k in range(3, 7))))
    return out

def expected_boxes(text):
    out = []
    for line in text.splitlines():
        parts = line.split()
        if len(parts) != 5 or parts[0] in ('html', 'body'):
            continue
        out.append((parts[0], tuple(float(v) for v in parts[1:])))
    return out

def read_departures(path):
    listed = {}
    for line in open(path):
        line = line.split('#', 1)[0].strip()
        if not line:
            continue
        parts = line.split(None, 3)
        listed[(parts[0], int(parts[1]))] = parts[2]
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
    agree = total = cache_mismatches = failed_runs = 0
    mismatched = {}
    for name in sorted(f[:-5] for f in os.listdir(cases) if f.endswith('.html')):
        doc = open(os.path.join(cases, name + '.html')).read()
        expected_path = os.path.join(cases, name + '.expected')
        if not os.path.exists(expected_path):
            continue
        expected = expected_boxes(open(expected_path).read())
        run = subprocess.run([tool, '--verify', '--width', str(width_of(doc))] + image_options(doc), input=doc,
                             capture_output=True, text=True)
        dump = run.stdout.splitlines()
        if run.returncode != 0 or not dump or not dump[-1].startswith('mismatches '):
            failed_runs += 1
            print('%s: brindle-layout failed (exit %d)' % (name, run.returncode))
            continue
        if dump[-1] != 'mismatches 0':
            cache_mismatches += int(dump[-1].split()[1])
            print('%s: %s' % (name, dump[-1]))
        got = element_boxes(dump)
        for k, (want_name, want) in enumerate(expected):
            total += 1
            if k < len(got) and got[k][0] == want_name and all(abs(a - b) < 1 / 128 for a, b in zip(got[k][1], want)):
                agree += 1
                continue
            mismatched[(name, k)] = want_name
            if not listing and (departures is None or (name, k) not in departures):
                print('%s: %d %s expected %s got %s' % (name, k, want_name, ' '.join('%g' % v for v in want),
                                                       ' '.join('%g' % v for v in got[k][1]) if k < len(got) else '-'))
    if listing:
        for (name, k), box in sorted(mismatched.items()):
            print('%s %d %s' % (name, k, box))
        return 0
    print('agree %d of %d boxes; %d cache mismatches' % (agree, total, cache_mismatches))
    if departures is None:
        return 0
    unlisted = sorted(key for key in mismatched if key not in departures)
    mended = sorted(key for key in departures if key not in mismatched)
    for name, k in unlisted:
        print('not a listed departure: %s %d %s' % (name, k, mismatched[(name, k)]))
    for name, k in mended:
        print('listed departure now agrees (take it off the list): %s %d %s' % (name, k, departures[(name, k)]))
    return 1 if unlisted or mended or cache_mismatches or failed_runs else 0

if __name__ == '__main__':
    sys.exit(main())
