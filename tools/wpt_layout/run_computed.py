#!/usr/bin/python3
"""Runs the computed-value tests of the public web-platform-tests through brindle-layout.

    run_computed.py WPT_ROOT BRINDLE_LAYOUT [--departures FILE] [--list] [--verbose]

Reads every css/<module>/parsing/*-computed.html file of a local copy of the suite (the
modules of the check-layout adapter and css-backgrounds, css-box, css-color, css-fonts,
css-text, css-text-decor, css-position, css-display, css-align, css-values) and every
test_computed_value(property, specified[, computed]) call in it whose arguments are string
literals (the computed one may be a list of accepted texts). Each case is one document:
the file without its scripts, with the declaration "property: specified" added to the
style attribute of the element whose id is target, laid out with
`brindle-layout --computed property`; it passes when the value printed for the target is
the expected text (the computed one, else the specified one), spaces aside.

With the departures list (lines "FILE | property: specified | reason"), it fails on a
failing case the list does not name and on a listed case that passes; --list prints
today's failing cases in the list's format. Without WPT_ROOT on this machine it says so
and exits 0 (skipped).
"""

import os
import re
import subprocess
import sys

MODULES = ['css-flexbox', 'css-grid', 'css-tables', 'css-sizing', 'css-backgrounds', 'css-box', 'css-color',
           'css-fonts', 'css-text', 'css-text-decor', 'css-position', 'css-display', 'css-align', 'css-values']

STRING = r'''(?:"((?:[^"\\]|\\.)*)"|'((?:[^'\\]|\\.)*)')'''
CALL = re.compile(r'test_computed_value\(\s*' + STRING + r'\s*,\s*' + STRING +
                  r'\s*(?:,\s*(' + STRING + r'|\[[^\]]*\]))?\s*\)')
SCRIPT = re.compile(r'<script\b.*?</script>', re.S | re.I)
TARGET = re.compile(r'<([a-zA-Z][\w-]*)([^>]*\bid\s*=\s*["\']?target["\']?[^>]*)>')


def literal(double, single):
    text = double if double is not None else single
    return re.sub(r'\\(.)', r'\1', text) if text is not None else None


def cases(text):
    for m in CALL.finditer(text):
        prop = literal(m.group(1), m.group(2))
        specified = literal(m.group(3), m.group(4))
        if m.group(5) is None:
            expected = [specified]
        elif m.group(5).startswith('['):
            expected = [literal(a, b) for a, b in re.findall(STRING, m.group(5))]
        else:
            expected = [literal(m.group(6), m.group(7))]
        yield prop, specified, expected


def document(text, prop, specified):
    """The file without scripts, the declaration put on the target; None without a target."""
    body = SCRIPT.sub('', text)
    m = TARGET.search(body)
    if not m:
        return None
    declaration = '%s: %s' % (prop, specified)
    attributes = m.group(2)
    style = re.search(r'''\bstyle\s*=\s*(["'])(.*?)\1''', attributes, re.S)
    quoted = declaration.replace('"', '&quot;')
    if style:
        attributes = attributes[:style.start()] + 'style="%s; %s"' % (style.group(2).replace('"', '&quot;'), quoted) + \
            attributes[style.end():]
    else:
        attributes += ' style="%s"' % quoted
    return body[:m.start()] + '<' + m.group(1) + attributes + '>' + body[m.end():]


def computed(tool, doc, prop):
    run = subprocess.run([tool, '--computed', prop], input=doc, capture_output=True, text=True, timeout=60)
    if run.returncode != 0:
        return None
    for line in run.stdout.splitlines():
        head, _, rest = line.partition(' ')
        if head != 'computed':
            continue
        name, _, values = rest.partition(' ')
        if re.match(r'[^#.]*#target(\.|$)', name) and values.startswith(prop + '='):
            return values[len(prop) + 1:]
    return None


def squeeze(text):
    return ' '.join(text.replace(', ', ',').split()) if text is not None else None


def test_files(root):
    for module in MODULES:
        folder = os.path.join(root, 'css', module, 'parsing')
        if not os.path.isdir(folder):
            continue
        for name in sorted(os.listdir(folder)):
            # color-computed.html and color-computed-rgb.html alike
            if re.search(r'-computed(-[\w-]+)?(\.sub)?\.html$', name):
                path = os.path.join(folder, name)
                yield os.path.relpath(path, root), open(path, encoding='utf-8', errors='replace').read()


def read_departures(path):
    listed = {}
    for line in open(path):
        line = line.strip()
        if line and not line.startswith('#'):
            parts = [p.strip() for p in line.split(' | ')]
            if len(parts) >= 2:
                listed[(parts[0], parts[1])] = parts[2] if len(parts) > 2 else ''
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
    passed = total = 0
    failing = {}
    read = set()
    folders = {}
    for name, text in test_files(root):
        read.add(name)
        counts = folders.setdefault(os.path.dirname(name), [0, 0])
        for prop, specified, expected in cases(text):
            total += 1
            counts[1] += 1
            doc = document(text, prop, specified)
            got = computed(tool, doc, prop) if doc is not None else None
            if got is not None and squeeze(got) in [squeeze(e) for e in expected]:
                passed += 1
                counts[0] += 1
                continue
            key = (name, '%s: %s' % (prop, specified))
            failing[key] = 'got %s, expected %s' % (got if got is not None else '(none)', ' or '.join(expected))
            if verbose:
                print('%s | %s | %s' % (key[0], key[1], failing[key]))
    if listing:
        for key in sorted(failing):
            print('%s | %s | %s' % (key[0], key[1], failing[key]))
        return 0
    for folder in sorted(folders):
        print('  %s: %d of %d cases pass' % (folder, folders[folder][0], folders[folder][1]))
    print('computed values: %d of %d cases pass' % (passed, total))
    if departures is None:
        return 0
    unlisted = sorted(key for key in failing if key not in departures)
    # A listed case of a file the local copy lacks was not run: it has not passed.
    absent = sorted(key for key in departures if key[0] not in read)
    mended = sorted(key for key in departures if key not in failing and key[0] in read)
    if absent:
        print('%d listed cases not run: their files are not in the local copy' % len(absent))
    for key in unlisted:
        print('not a listed departure: %s | %s | %s' % (key[0], key[1], failing[key]))
    for key in mended:
        print('listed departure now passes (take it off the list): %s | %s' % key)
    return 1 if unlisted or mended else 0


if __name__ == '__main__':
    sys.exit(main())
