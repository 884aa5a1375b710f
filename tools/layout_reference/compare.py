#!/usr/bin/python3
"""Compares brindle-layout's element boxes with the reference browser's expected boxes.

  compare.py CASES_DIR BRINDLE_LAYOUT    prints each mismatching box and the totals

Each case is NAME.html with NAME.expected beside it (written by reference_boxes.py); the
first line of a case may be a comment <!-- width N --> to lay it out at N px. Boxes are
compared to 1/64 px, element by element in document order; html and body are skipped.
"""
import os, re, subprocess, sys

ITEM = re.compile(r'^\s*(\S+) (\S+) (-?[\d.]+) (-?[\d.]+) (-?[\d.]+) (-?[\d.]+)$')

def width_of(doc):
    m = re.match(r'<!-- width (\d+) -->', doc)
    return int(m.group(1)) if m else 800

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

def main():
    cases, tool = sys.argv[1], sys.argv[2]
    agree = total = 0
    for name in sorted(f[:-5] for f in os.listdir(cases) if f.endswith('.html')):
        doc = open(os.path.join(cases, name + '.html')).read()
        expected_path = os.path.join(cases, name + '.expected')
        if not os.path.exists(expected_path):
            continue
        expected = expected_boxes(open(expected_path).read())
        dump = subprocess.run([tool, '--width', str(width_of(doc))], input=doc, capture_output=True,
                              text=True).stdout.splitlines()
        got = element_boxes(dump)
        for k, (want_name, want) in enumerate(expected):
            total += 1
            if k < len(got) and got[k][0] == want_name and all(abs(a - b) < 1 / 128 for a, b in zip(got[k][1], want)):
                agree += 1
            else:
                print('%s: %s expected %s got %s' % (name, want_name, ' '.join('%g' % v for v in want),
                                                    ' '.join('%g' % v for v in got[k][1]) if k < len(got) else '-'))
    print('agree %d of %d boxes' % (agree, total))

if __name__ == '__main__':
    main()
