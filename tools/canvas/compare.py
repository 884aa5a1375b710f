#!/usr/bin/python3
"""canvas-run's pictures of the canvas cases against the reference browser's.

  compare.py CASES_DIR CANVAS_RUN [DEPARTURES] [--verbose]

For every NAME.json with NAME.png beside it: `canvas-run --test-font --png` paints the
stream, and the case meets the goal when at most 1 % of its pixels are off by more than 24
in a channel (red, green, blue and alpha, the colours weighted by alpha, so that the
colour of a transparent pixel does not count). The cases in DEPARTURES (lines
`NAME  reason`) are expected to miss; the run fails on a miss that is not listed and on a
listed case that meets the goal, so the list stays exact. Prints a line per case and the
totals.
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'paint_reference'))
import png  # noqa: E402

GOAL = 0.01
LEVELS = 24


def departures_of(path):
    out = {}
    if path and os.path.exists(path):
        for line in open(path):
            line = line.strip()
            if line and not line.startswith('#'):
                name, _, reason = line.partition(' ')
                out[name] = reason.strip()
    return out


def weighted(pixel):
    r, g, b, a = pixel
    return (r * a / 255.0, g * a / 255.0, b * a / 255.0, a)


def off_share(ours, theirs):
    w1, h1, a = png.read(ours)
    w2, h2, b = png.read(theirs)
    if (w1, h1) != (w2, h2):
        return 1.0
    off = 0
    for row_a, row_b in zip(a, b):
        for pa, pb in zip(row_a, row_b):
            if pa == pb:
                continue
            if any(abs(x - y) > LEVELS for x, y in zip(weighted(pa), weighted(pb))):
                off += 1
    return off / float(w1 * h1)


def main():
    args = [a for a in sys.argv[1:] if not a.startswith('--')]
    verbose = '--verbose' in sys.argv[1:]
    cases, program = args[0], args[1]
    departures = departures_of(args[2] if len(args) > 2 else None)
    names = sorted(f[:-5] for f in os.listdir(cases) if f.endswith('.json') and os.path.exists(
        os.path.join(cases, f[:-5] + '.png')))
    met = 0
    wrong = []
    with tempfile.TemporaryDirectory() as scratch:
        for name in names:
            out = os.path.join(scratch, name + '.png')
            with open(os.path.join(cases, name + '.json'), 'rb') as stream:
                run = subprocess.run([program, '--test-font', '--png', out], stdin=stream, capture_output=True,
                                     timeout=60)
            if run.returncode != 0:
                share = 1.0
                print('%s: canvas-run failed: %s' % (name, run.stderr.decode(errors='replace').strip()))
            else:
                share = off_share(out, os.path.join(cases, name + '.png'))
            ok = share <= GOAL
            met += ok
            listed = name in departures
            verdict = 'meets' if ok else 'misses'
            if ok == listed:
                wrong.append(name)
                verdict += ' (listed as a departure)' if listed else ' (not listed)'
            if verbose or ok == listed or not ok:
                print('%-28s %6.2f %% off  %s' % (name, 100 * share, verdict))
    for name in sorted(set(departures) - set(names)):
        print('%s: listed but no such case' % name)
        wrong.append(name)
    print('%d of %d cases meet the goal (at most %g %% of pixels off by more than %d); %d departures listed'
          % (met, len(names), 100 * GOAL, LEVELS, len(departures)))
    if wrong:
        print('not as listed: ' + ', '.join(wrong))
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
