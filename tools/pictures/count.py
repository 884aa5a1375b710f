#!/usr/bin/python3
"""Counts how far brindle-layout's pictures, boxes and hits agree with the reference
browser's (shoot.py), document by document.

  count.py DOCS_DIR BRINDLE_LAYOUT [--verbose] [--misses FILE] [--list]
           [--floor PICTURES BOXES HITS]

Every DOCS/NAME.html with NAME.png, NAME.boxes and NAME.hits beside it is laid out at 800
by 600 with its <!-- scroll ID X Y --> comments passed as --scroll ID=X,Y, and
- picture: `brindle-layout --png` against NAME.png, the share of pixels whose red, green and
  blue each lie within 16 levels of the browser's (python3-pil counts them; without it the
  tree's own PNG reader does, slower, to the same counts); a document meets the goal at 95 %;
- boxes: every element with an id, its first render item's border box against the
  browser's getBoundingClientRect(), each of x, y, width and height within 1 px; a document
  meets the goal when every box does (the goal of the text documents, `text*`);
- hits: `brindle-layout --hit-grid 7` against the browser's elementFromPoint at the same
  points (a point brindle hits nothing at counts as html, the browser's root); a document
  meets the goal at 99 % of its points.
Prints a line per document and the totals. With --misses FILE the differing points listed
there are known misses, grouped: `DOC BROWSER BRINDLE COUNT  reason` (a line starting with `#` is a comment),
COUNT points of DOC where the browser hits BROWSER and brindle BRINDLE (a pair may take
several lines, one a reason; their counts add up). The run fails when a document's points
differ otherwise: a pair not listed, or a count that is not the listed one (the list then
needs its new figures). --list prints today's differing points one by one; --groups prints
them grouped in the file's form, without reasons. With --floor the run fails when fewer
text-free documents meet the picture goal, fewer text documents the box goal, or fewer hit
points agree than given.
"""
import collections
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SCROLL = re.compile(r'<!-- scroll (\S+) (-?[\d.]+) (-?[\d.]+) -->')
FONT_SHEET = '<style>html{font-family:FixedTest;font-size:16px;line-height:normal}</style>'
WIDTH, HEIGHT = 800, 600
TOLERANCE = 16
PICTURE_GOAL, HIT_GOAL = 0.95, 0.99

try:
    from PIL import Image, ImageChops
except ImportError:
    Image = None
    sys.path.insert(0, os.path.join(HERE, '..', 'paint_reference'))
    import png


def with_font(doc):
    m = re.match(r'(?is)(\s*(<!--.*?-->\s*)*<!doctype[^>]*>)', doc)
    prefix = m.group(1) if m else ''
    return prefix + FONT_SHEET + doc[len(prefix):]


def share_within(ours, theirs):
    """The share of pixels with every channel within TOLERANCE levels."""
    if Image is not None:
        a, b = Image.open(ours).convert('RGB'), Image.open(theirs).convert('RGB')
        if a.size != b.size:
            return 0.0
        # Per channel 255 where the difference is within the tolerance, then the darkest of
        # the three: 255 only where all three are.
        near = [band.point(lambda v: 255 if v <= TOLERANCE else 0) for band in ImageChops.difference(a, b).split()]
        both = ImageChops.darker(ImageChops.darker(near[0], near[1]), near[2])
        return both.histogram()[255] / float(a.size[0] * a.size[1])
    w1, h1, ra = png.read(ours)
    w2, h2, rb = png.read(theirs)
    if (w1, h1) != (w2, h2):
        return 0.0
    close = sum(1 for rowa, rowb in zip(ra, rb) for pa, pb in zip(rowa, rowb)
                if abs(pa[0] - pb[0]) <= TOLERANCE and abs(pa[1] - pb[1]) <= TOLERANCE
                and abs(pa[2] - pb[2]) <= TOLERANCE)
    return close / float(w1 * h1)


def render_boxes(tree):
    """The first render item's box of every element in brindle-layout's render tree."""
    boxes = {}
    for line in tree.splitlines():
        parts = line.split()
        if len(parts) == 6 and '#' in parts[1] and not parts[1].startswith('"'):
            boxes.setdefault(parts[1], [float(v) for v in parts[2:]])
    return boxes


def hit_table(text):
    """Expands the browser's run-length rows into {(x, y): name}."""
    table = {}
    for line in text.splitlines():
        parts = line.split()
        if not parts:
            continue
        y, x = int(parts[0]), 3
        for run in parts[1:]:
            name, count = run.rsplit('*', 1)
            for _ in range(int(count)):
                table[(x, y)] = name
                x += 7
    return table


def read_misses(path):
    listed = collections.Counter()
    for line in open(path):
        parts = line.split()
        if parts and not parts[0].startswith('#'):
            listed[(parts[0], parts[1], parts[2])] += int(parts[3])
    return listed


def measure(docs, program, name, scratch):
    doc = open(os.path.join(docs, name + '.html')).read()
    page = with_font(doc).encode()
    options = [program, '--width', str(WIDTH), '--height', str(HEIGHT)]
    for ident, x, y in SCROLL.findall(doc):
        options += ['--scroll', '%s=%s,%s' % (ident, x, y)]
    run = lambda extra: subprocess.run(options + extra, input=page, capture_output=True, timeout=120,  # noqa: E731
                                       check=True).stdout.decode()
    ours = os.path.join(scratch, name + '.png')
    run(['--png', ours])
    result = {'share': share_within(ours, os.path.join(docs, name + '.png'))}
    got = render_boxes(run([]))
    boxes = []
    for line in open(os.path.join(docs, name + '.boxes')):
        parts = line.split()
        want = [float(v) for v in parts[1:]]
        have = got.get(parts[0])
        boxes.append((parts[0], want, have, have is not None and all(abs(a - b) <= 1 for a, b in zip(have, want))))
    result['boxes'] = boxes
    hits = {}
    for line in run(['--hit-grid', '7']).splitlines():
        x, y, element = line.split()
        hits[(int(x), int(y))] = 'html' if element == 'none' else element
    result['hits'] = [(point, want, hits.get(point, 'html'))
                      for point, want in sorted(hit_table(open(os.path.join(docs, name + '.hits')).read()).items(),
                                                key=lambda item: (item[0][1], item[0][0]))]
    return result


def main():
    args = sys.argv[1:]
    verbose = '--verbose' in args
    listing = '--list' in args
    grouping = '--groups' in args
    args = [a for a in args if a not in ('--verbose', '--list', '--groups')]
    floor = misses = None
    if '--floor' in args:
        k = args.index('--floor')
        floor = [int(v) for v in args[k + 1:k + 4]]
        del args[k:k + 4]
    if '--misses' in args:
        k = args.index('--misses')
        misses = read_misses(args[k + 1])
        del args[k:k + 2]
    docs, program = args[0], args[1]
    names = sorted(f[:-5] for f in os.listdir(docs) if f.endswith('.html') and os.path.exists(
        os.path.join(docs, f[:-5] + '.png')))
    pictures = [0, 0]
    texts = [0, 0]
    boxes = [0, 0]
    hit_docs = [0, 0]
    points = [0, 0]
    problems = []
    with tempfile.TemporaryDirectory() as scratch, concurrent.futures.ThreadPoolExecutor(2) as pool:
        results = pool.map(lambda n: (n, measure(docs, program, n, scratch)), names)
        for name, result in results:
            is_text = name.startswith('text')
            if not is_text:
                pictures[0] += result['share'] >= PICTURE_GOAL
                pictures[1] += 1
            box_ok = sum(ok for _, _, _, ok in result['boxes'])
            boxes[0] += box_ok
            boxes[1] += len(result['boxes'])
            if is_text:
                texts[0] += box_ok == len(result['boxes'])
                texts[1] += 1
            hit_ok = sum(want == have for _, want, have in result['hits'])
            hit_docs[0] += hit_ok >= HIT_GOAL * len(result['hits'])
            hit_docs[1] += 1
            points[0] += hit_ok
            points[1] += len(result['hits'])
            if not listing and not grouping:
                print('%-12s pixels %6.2f%%  boxes %d/%d  hits %d/%d' % (
                    name, result['share'] * 100, box_ok, len(result['boxes']), hit_ok, len(result['hits'])))
            if verbose:
                for element, want, have, ok in result['boxes']:
                    if not ok:
                        print('  box %s: browser %s, brindle %s' % (
                            element, ' '.join('%g' % v for v in want),
                            ' '.join('%g' % v for v in have) if have else 'none'))
            pairs = collections.Counter()
            for (x, y), want, have in result['hits']:
                if want == have:
                    continue
                pairs[(name, want, have)] += 1
                if listing:
                    print('%-12s %3d %3d  browser %s, brindle %s' % (name, x, y, want, have))
                elif verbose:
                    print('  hit %d %d: browser %s, brindle %s' % (x, y, want, have))
            if grouping:
                for (_, want, have), count in sorted(pairs.items()):
                    print('%-12s %-14s %-12s %4d' % (name, want, have, count))
            if misses is not None:
                listed = {key: count for key, count in misses.items() if key[0] == name}
                for key in sorted(set(pairs) | set(listed)):
                    if pairs.get(key, 0) != listed.get(key, 0):
                        problems.append('%s: browser %s, brindle %s at %d points, listed %d' % (
                            key + (pairs.get(key, 0), listed.get(key, 0))))
    if listing or grouping:
        return 0
    print('pictures: %d of %d text-free documents with >= 95%% of pixels within %d levels a channel' % (
        pictures[0], pictures[1], TOLERANCE))
    print('boxes: %d of %d text documents with every box within 1 px; %d of %d boxes in all documents' % (
        texts[0], texts[1], boxes[0], boxes[1]))
    print('hits: %d of %d documents with >= 99%% of points agreeing; %d of %d points' % (
        hit_docs[0], hit_docs[1], points[0], points[1]))
    for line in problems:
        print(line)
    if floor and (pictures[0] < floor[0] or texts[0] < floor[1] or points[0] < floor[2]):
        print('below the floor %d pictures, %d text documents, %d points' % tuple(floor))
        return 1
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
