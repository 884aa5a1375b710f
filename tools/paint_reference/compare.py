#!/usr/bin/python3
"""Compares brindle-paint's pictures, boxes and computed styles with the reference
browser's (reference.py).

  compare.py CASES_DIR BRINDLE_PAINT [--verbose] [--floor PICTURES BOXES MEMBERS [ELEMENTS]]

For every NAME.html with NAME.png and NAME.expected beside it, at the case's viewport:
- picture: `brindle-paint --png` against NAME.png, the share of pixels whose red, green and
  blue each lie within 2 levels of the browser's;
- boxes: `brindle-paint --boxes` against the `box` lines, element by element in document
  order, each of x, y, width and height within 1 px;
- computed styles: `brindle-paint --cs ID` against the `cs` lines, an element counting as
  equal when all 122 members are (and, as a second figure, when all but the members whose
  form the answer fixes are).
Prints a line per case, then the totals and the members that differ most, with an example
each (--verbose: every differing box and member). With --floor the run fails when fewer
cases meet the picture goal, fewer boxes or fewer computed-style members agree than given,
or (a fourth number) fewer elements agree on every member outside the fixed forms: the
figures only rise. With --pictures-only (a program that paints but answers no box or
style questions, such as `brindle-layout --png`) only the pictures are compared, the cases
laid out with the widget sheet left out, and the floor is their one number.
"""
import collections
import json
import os
import re
import subprocess
import sys
import tempfile

import png

# Members whose written form the answer fixes apart from the browser's: unicode-bidi is
# always "normal", border-spacing always two lengths, text-decoration always line, style and
# colour, outline-width "0px" without an outline style, and align-content has no "normal".
FIXED_FORMS = {'unicode-bidi', 'border-spacing', 'text-decoration', 'outline-width', 'align-content'}

FONT_SHEET = '<style>html{font-family:FixedTest;font-size:16px;line-height:normal}</style>'


def size_of(doc):
    m = re.match(r'<!-- width (\d+) height (\d+) -->', doc)
    return (int(m.group(1)), int(m.group(2))) if m else (320, 240)


def with_font(doc):
    m = re.match(r'(?is)(\s*(<!--.*?-->\s*)*<!doctype[^>]*>)', doc)
    prefix = m.group(1) if m else ''
    return prefix + FONT_SHEET + doc[len(prefix):]


def paint(program, page, size, args):
    return subprocess.run([program, '--width', str(size[0]), '--height', str(size[1])] + args,
                          input=page.encode(), capture_output=True, timeout=60, check=True).stdout.decode()


def pixel_share(ours, theirs):
    w1, h1, a = png.read(ours)
    w2, h2, b = png.read(theirs)
    if (w1, h1) != (w2, h2):
        return 0.0
    close = 0
    for ra, rb in zip(a, b):
        for pa, pb in zip(ra, rb):
            if abs(pa[0] - pb[0]) <= 2 and abs(pa[1] - pb[1]) <= 2 and abs(pa[2] - pb[2]) <= 2:
                close += 1
    return close / float(w1 * h1)


def boxes_agree(want_boxes, got_boxes):
    """Two lists of boxes, each [NAME, x, y, width, height], element by element in document
    order: for each wanted box, (whether the box at its place has its name and each number
    within 1 px, that box or None)."""
    agreed = []
    for i, want in enumerate(want_boxes):
        got = got_boxes[i] if i < len(got_boxes) else None
        ok = got is not None and got[0] == want[0] and all(
            abs(float(g) - float(w)) <= 1 for g, w in zip(got[1:], want[1:]))
        agreed.append((ok, got))
    return agreed


def main():
    cases, program = sys.argv[1], sys.argv[2]
    verbose = '--verbose' in sys.argv[3:]
    pictures_only = '--pictures-only' in sys.argv[3:]
    floor = None
    if '--floor' in sys.argv[3:]:
        at = sys.argv.index('--floor')
        floor = [int(v) for v in sys.argv[at + 1:at + 5] if v.isdigit()]
        floor += [0] * (4 - len(floor))
    totals = collections.Counter()
    member_misses = collections.Counter()
    member_example = {}
    with tempfile.TemporaryDirectory() as scratch:
        for name in sorted(f[:-5] for f in os.listdir(cases) if f.endswith('.html')):
            expected_path = os.path.join(cases, name + '.expected')
            if not os.path.exists(expected_path):
                continue
            doc = open(os.path.join(cases, name + '.html')).read()
            size = size_of(doc)
            page = with_font(doc)
            # A sample widget is laid out with the hosted widget's user-agent sheet.
            sheet = ['--widget-sheet'] if '<!-- widget sheet -->' in doc else []
            if pictures_only and sheet:
                continue
            ours = os.path.join(scratch, name + '.png')
            paint(program, page, size, sheet + ['--png', ours])
            share = pixel_share(ours, os.path.join(cases, name + '.png'))
            totals['cases'] += 1
            totals['pictures met'] += share >= 0.995
            totals['share'] += share
            if pictures_only:
                print('%s pixels %.2f%%' % (name, share * 100))
                continue

            expected = open(expected_path).read().splitlines()
            want_boxes = [line.split()[1:] for line in expected if line.startswith('box ')]
            got_boxes = [line.split() for line in paint(program, page, size, sheet + ['--boxes']).splitlines()]
            box_ok = 0
            for i, (want, (ok, got)) in enumerate(zip(want_boxes, boxes_agree(want_boxes, got_boxes))):
                box_ok += ok
                if not ok and verbose:
                    print('  %s box %d: want %s got %s' % (name, i, ' '.join(want), ' '.join(got or ['none'])))
            totals['boxes'] += len(want_boxes)
            totals['boxes met'] += box_ok

            want_cs = {}
            for line in expected:
                if line.startswith('cs '):
                    _, ident, text = line.split(' ', 2)
                    want_cs[ident] = json.loads(text)
            args = []
            for ident in want_cs:
                args += ['--cs', ident]
            got_cs = {}
            for line in paint(program, page, size, sheet + args).splitlines() if args else []:
                ident, text = line.split(' ', 1)
                got_cs[ident] = json.loads(text)
            cs_ok = 0
            for ident, want in want_cs.items():
                got = got_cs.get(ident, {})
                differing = [m for m in want if got.get(m) != want[m]]
                cs_ok += not differing
                totals['cs met but fixed forms'] += not [m for m in differing if m not in FIXED_FORMS]
                totals['members'] += len(want)
                totals['members met'] += len(want) - len(differing)
                for m in differing:
                    member_misses[m] += 1
                    member_example.setdefault(m, (name, ident, want[m], got.get(m)))
                    if verbose:
                        print('  %s cs %s %s: want %r got %r' % (name, ident, m, want[m], got.get(m)))
            totals['cs'] += len(want_cs)
            totals['cs met'] += cs_ok
            print('%s pixels %.2f%% boxes %d/%d cs %d/%d' % (name, share * 100, box_ok, len(want_boxes), cs_ok,
                                                            len(want_cs)))
    n = max(totals['cases'], 1)
    print('pictures: %d of %d cases at >= 99.5%% of pixels within 2 levels (mean %.2f%%)' % (
        totals['pictures met'], totals['cases'], totals['share'] / n * 100))
    if pictures_only:
        if floor and totals['pictures met'] < floor[0]:
            print('below the floor %d pictures' % floor[0])
            return 1
        return 0
    print('boxes: %d of %d within 1 px' % (totals['boxes met'], totals['boxes']))
    print('cs: %d of %d elements with all 122 members equal; %d of %d members equal' % (
        totals['cs met'], totals['cs'], totals['members met'], totals['members']))
    print('cs: %d of %d elements equal on every member but the %d whose form the answer fixes (%s)' % (
        totals['cs met but fixed forms'], totals['cs'], len(FIXED_FORMS), ', '.join(sorted(FIXED_FORMS))))
    for member, count in member_misses.most_common():
        case, ident, want, got = member_example[member]
        print('  %s differs on %d elements, e.g. %s #%s: browser %r, ours %r' % (member, count, case, ident, want,
                                                                               got))
    if floor and (totals['pictures met'] < floor[0] or totals['boxes met'] < floor[1]
                  or totals['members met'] < floor[2] or totals['cs met but fixed forms'] < floor[3]):
        print('below the floor %d pictures, %d boxes, %d members, %d elements' % tuple(floor))
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
