#!/usr/bin/python3
"""Runs the check-layout tests of the public web-platform-tests through brindle-layout.

    run_check_layout.py WPT_ROOT BRINDLE_LAYOUT [--departures FILE] [--list] [--verbose]

Reads every .html file under css/css-flexbox, css/css-grid, css/css-tables and
css/css-sizing of a local copy of the suite that calls checkLayout and marks elements
with data-expected-width, data-expected-height, data-expected-client-width,
data-expected-client-height, data-offset-x or data-offset-y. Each file is laid out at
800 px with a class of the adapter's own on every element, so that the dump names each
one, with the linked style sheets of the local copy in place; each marked element's border box (offsetWidth, offsetHeight), its content and
padding box (clientWidth, clientHeight, from the dump's edges) and its offset from its
offsetParent (the nearest positioned ancestor, else body; a td, th or table in between
counts too) are compared with the marks, to the 1/64 px the dump prints. A file passes
when every check of it holds. Files the dump cannot name (a script that builds the
document) count as failed.

With the departures list (lines "FILE | reason"), it fails on a failing file the list does
not name and on a listed file that passes; --list prints today's failing files in the
list's format. Without WPT_ROOT on this machine it says so and exits 0 (skipped).
"""

import html
import html.parser
import os
import re
import subprocess
import sys

MODULES = ['css/css-flexbox', 'css/css-grid', 'css/css-tables', 'css/css-sizing']
MARKS = ['data-expected-width', 'data-expected-height', 'data-expected-client-width',
         'data-expected-client-height', 'data-offset-x', 'data-offset-y']
TAG = 'wptbox'


class Marker(html.parser.HTMLParser):
    """Rewrites every start tag with one more class, wptboxN, and keeps each element's
    marks and parent."""

    def __init__(self, text):
        super().__init__(convert_charrefs=True)
        self.text = text
        self.lines = text.split('\n')
        self.offsets = [0]
        for line in self.lines:
            self.offsets.append(self.offsets[-1] + len(line) + 1)
        self.edits = []
        self.elements = []
        self.stack = []

    def handle_starttag(self, tag, attrs):
        self.start(tag, attrs, self.get_starttag_text(), False)

    def handle_startendtag(self, tag, attrs):
        self.start(tag, attrs, self.get_starttag_text(), True)

    def start(self, tag, attrs, source, closed):
        line, column = self.getpos()
        at = self.offsets[line - 1] + column
        number = len(self.elements)
        values = dict(attrs)
        classes = (values.get('class') or '').split()
        classes.append('%s%d' % (TAG, number))
        parts = ['<' + tag]
        for name, value in attrs:
            if name == 'class':
                continue
            parts.append(' %s' % name if value is None else ' %s="%s"' % (name, html.escape(value)))
        parts.append(' class="%s"' % ' '.join(classes))
        parts.append('/>' if closed else '>')
        self.edits.append((at, len(source), ''.join(parts)))
        parent = self.stack[-1] if self.stack else None
        self.elements.append({'tag': tag, 'attrs': values, 'parent': parent})
        if not closed and tag not in ('area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'link', 'meta',
                                      'source', 'track', 'wbr'):
            self.stack.append(number)

    def handle_endtag(self, tag):
        for k in range(len(self.stack) - 1, -1, -1):
            if self.elements[self.stack[k]]['tag'] == tag:
                del self.stack[k:]
                return

    def rewritten(self):
        self.feed(self.text)
        self.close()
        out = self.text
        for at, length, text in sorted(self.edits, reverse=True):
            out = out[:at] + text + out[at + length:]
        return out


BOX = re.compile(r'^(\s*)\S+ (\S+) (-?[\d.]+) (-?[\d.]+) (-?[\d.]+) (-?[\d.]+)'
                 r'(?: margins \S+ \S+ \S+ \S+ borders (\S+) (\S+) (\S+) (\S+) paddings \S+ \S+ \S+ \S+)?')


def numbered(name):
    m = re.search(r'\.%s(\d+)' % TAG, name)
    return int(m.group(1)) if m else None


def laid_out(tool, text):
    run = subprocess.run([tool, '--edges', '--width', '800', '--computed', 'position'], input=text,
                         capture_output=True, text=True, timeout=60)
    if run.returncode != 0:
        return None, None
    boxes = {}
    positions = {}
    for line in run.stdout.splitlines():
        if line.startswith('computed '):
            fields = line.split()
            n = numbered(fields[1])
            if n is not None:
                positions[n] = fields[2].split('=', 1)[1] if len(fields) > 2 else 'static'
            continue
        m = BOX.match(line)
        if not m:
            continue
        n = numbered(m.group(2))
        if n is None or n in boxes:
            continue
        x, y, w, h = (float(m.group(k)) for k in range(3, 7))
        # borders: left right top bottom, as the dump prints edges.
        borders = [float(m.group(k)) for k in range(7, 11)] if m.group(7) else [0, 0, 0, 0]
        boxes[n] = (x, y, w, h, borders)
    return boxes, positions


def offset_parent(elements, positions, n):
    k = elements[n]['parent']
    while k is not None:
        tag = elements[k]['tag']
        if positions.get(k, 'static') != 'static' or tag in ('td', 'th', 'table', 'body'):
            return k
        k = elements[k]['parent']
    return None


def check(elements, boxes, positions):
    """The failed checks of one file, and how many checks it made."""
    failures = []
    checks = 0
    for n, element in enumerate(elements):
        marks = {name: element['attrs'][name] for name in MARKS if element['attrs'].get(name) is not None}
        if not marks:
            continue
        if n not in boxes:
            checks += len(marks)
            failures.append('%s%d has no box' % (element['tag'], n))
            continue
        x, y, w, h, borders = boxes[n]
        got = {'data-expected-width': w, 'data-expected-height': h,
               'data-expected-client-width': w - borders[0] - borders[1],
               'data-expected-client-height': h - borders[2] - borders[3]}
        if 'data-offset-x' in marks or 'data-offset-y' in marks:
            parent = offset_parent(elements, positions, n)
            px, py = (0, 0)
            if parent is not None and parent in boxes:
                px = boxes[parent][0] + boxes[parent][4][0]
                py = boxes[parent][1] + boxes[parent][4][2]
                if elements[parent]['tag'] == 'body':
                    px, py = 0, 0
            got['data-offset-x'] = x - px
            got['data-offset-y'] = y - py
        for name, want in marks.items():
            try:
                wanted = float(want)
            except ValueError:
                continue
            checks += 1
            if abs(got[name] - wanted) >= 1 / 64 + 1e-6:
                failures.append('%s%d %s %g, expected %g' % (element['tag'], n, name, got[name], wanted))
    return failures, checks


LINK = re.compile(r'<link\b[^>]*>', re.I)


def with_local_sheets(root, path, text):
    """Puts the text of every linked style sheet that the local copy holds in place of its
    link, as the browser would load it (brindle-layout fetches nothing)."""

    def inlined(m):
        tag = m.group(0)
        if not re.search(r'rel\s*=\s*["\']?stylesheet', tag, re.I):
            return tag
        href = re.search(r'href\s*=\s*["\']?([^"\' >]+)', tag, re.I)
        if not href:
            return tag
        target = href.group(1)
        local = os.path.join(root, target.lstrip('/')) if target.startswith('/') else \
            os.path.join(os.path.dirname(path), target)
        if not os.path.isfile(local):
            return tag
        return '<style>' + open(local, encoding='utf-8', errors='replace').read() + '</style>'

    return LINK.sub(inlined, text)


def test_files(root):
    for module in MODULES:
        base = os.path.join(root, module)
        for folder, _, names in sorted(os.walk(base)):
            for name in sorted(names):
                if not name.endswith('.html') or name.endswith('-ref.html'):
                    continue
                path = os.path.join(folder, name)
                text = open(path, encoding='utf-8', errors='replace').read()
                if 'checkLayout' in text and any(mark in text for mark in MARKS):
                    yield os.path.relpath(path, root), with_local_sheets(root, path, text)


def read_departures(path):
    listed = {}
    for line in open(path):
        line = line.strip()
        if line and not line.startswith('#'):
            name, _, reason = line.partition(' | ')
            listed[name.strip()] = reason.strip()
    return listed


def main():
    args = sys.argv[1:]
    listing = '--list' in args
    verbose = '--verbose' in args
    args = [a for a in args if a not in ('--list', '--verbose')]
    departures = None
    if '--departures' in args:
        k = args.index('--departures')
        departures = read_departures(args[k + 1])
        del args[k:k + 2]
    root, tool = args[0], args[1]
    if not os.path.isdir(os.path.join(root, 'css')):
        print('no web-platform-tests copy at %s: skipped' % root)
        return 0
    passed = failed = checks = failed_checks = 0
    failing = {}
    read = set()
    folders = {}
    for name, text in test_files(root):
        read.add(name)
        counts = folders.setdefault('/'.join(name.split('/')[:2]), [0, 0, 0, 0])
        marker = Marker(text)
        rewritten = marker.rewritten()
        boxes, positions = laid_out(tool, rewritten)
        failures, made = (['brindle-layout failed'], 1) if boxes is None else check(marker.elements, boxes, positions)
        checks += made
        failed_checks += len(failures)
        counts[1] += 1
        counts[2] += made - len(failures)
        counts[3] += made
        if failures:
            failed += 1
            failing[name] = failures
            if verbose:
                print('%s: %s' % (name, '; '.join(failures[:4])))
        else:
            passed += 1
            counts[0] += 1
    if listing:
        for name in sorted(failing):
            print('%s | %s' % (name, failing[name][0]))
        return 0
    for folder in sorted(folders):
        print('  %s: %d of %d files pass; %d of %d checks hold' % ((folder,) + tuple(folders[folder])))
    print('check-layout: %d of %d files pass; %d of %d checks hold' % (passed, passed + failed,
                                                                    checks - failed_checks, checks))
    if departures is None:
        return 0
    unlisted = sorted(name for name in failing if name not in departures)
    # A listed file the local copy lacks was not run: it has not passed.
    absent = sorted(name for name in departures if name not in read)
    mended = sorted(name for name in departures if name not in failing and name in read)
    if absent:
        print('%d listed files not run: they are not in the local copy' % len(absent))
    for name in unlisted:
        print('not a listed departure: %s: %s' % (name, '; '.join(failing[name][:4])))
    for name in mended:
        print('listed departure now passes (take it off the list): %s' % name)
    return 1 if unlisted or mended else 0


if __name__ == '__main__':
    sys.exit(main())
