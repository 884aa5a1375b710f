#!/usr/bin/python3
"""Command streams and expected pictures of the canvas cases from a reference browser
(Debian's chromium-headless-shell), with the fixed-metric test font of
../layout_reference/make_font.py as "FixedTest".

  reference.py CASES_DIR [NAME...]   writes NAME.json and NAME.png beside NAME.js

A case NAME.js is a drawing script on `ctx`, a context of record.js over a canvas of the
size its first line names (`// W x H ...`, default 200 x 100). The browser runs it once the
test font is loaded: NAME.json is the recorded command stream (one record a line) and
NAME.png the canvas's own pixels (toDataURL). Never run by ./dev test: the results are
checked in, compare.py reads them. Run with /usr/bin/python3 (fontTools).
"""
import base64
import html
import json
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'layout_reference'))
import make_font  # noqa: E402

BROWSER = 'chromium-headless-shell'

PAGE = """<!doctype html><html><head><style>@font-face{font-family:FixedTest;src:url(data:font/ttf;base64,%(font)s)}
</style></head><body><canvas id="c" width="%(width)d" height="%(height)d"></canvas>
<script>%(record)s</script>
<script>
document.fonts.load('10px FixedTest').then(function () {
  var recorded = recordCanvas(document.getElementById('c'));
  (function (ctx) {
%(script)s
  })(recorded.ctx);
  var pre = document.createElement('pre');
  pre.id = '__out';
  pre.textContent = JSON.stringify({stream: recorded.stream, png: document.getElementById('c').toDataURL()});
  document.body.appendChild(pre);
});
</script></body></html>"""


def size_of(script):
    m = re.match(r'//\s*(\d+)\s*x\s*(\d+)', script)
    return (int(m.group(1)), int(m.group(2))) if m else (200, 100)


def run(page):
    with tempfile.NamedTemporaryFile('w', suffix='.html', delete=False) as f:
        f.write(page)
        name = f.name
    flags = ['--headless', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
             '--disable-sync', '--no-first-run', '--virtual-time-budget=5000', '--dump-dom']
    if hasattr(os, 'geteuid') and os.geteuid() == 0:
        flags.append('--no-sandbox')
    try:
        return subprocess.run([BROWSER] + flags + ['file://' + name], capture_output=True, text=True,
                              timeout=120).stdout
    finally:
        os.unlink(name)


def stream_text(stream):
    return '[' + ',\n'.join(json.dumps(record, separators=(',', ':')) for record in stream) + ']\n'


def main():
    cases = sys.argv[1]
    only = set(sys.argv[2:])
    with tempfile.TemporaryDirectory() as scratch:
        font_path = os.path.join(scratch, 'fixed.ttf')
        make_font.build(font_path)
        font = base64.b64encode(open(font_path, 'rb').read()).decode()
    record = open(os.path.join(HERE, 'record.js')).read()
    for name in sorted(f[:-3] for f in os.listdir(cases) if f.endswith('.js')):
        if only and name not in only:
            continue
        script = open(os.path.join(cases, name + '.js')).read()
        width, height = size_of(script)
        dom = run(PAGE % {'font': font, 'width': width, 'height': height, 'record': record, 'script': script})
        start = dom.find('<pre id="__out">')
        end = dom.find('</pre>', start)
        if start < 0 or end < 0:
            print('%s: no results' % name, file=sys.stderr)
            continue
        out = json.loads(html.unescape(dom[start + len('<pre id="__out">'):end]))
        with open(os.path.join(cases, name + '.json'), 'w') as f:
            f.write(stream_text(out['stream']))
        with open(os.path.join(cases, name + '.png'), 'wb') as f:
            f.write(base64.b64decode(out['png'].split(',', 1)[1]))
        print('reference.py: wrote %s.json and %s.png' % (name, name))


if __name__ == '__main__':
    main()
