#!/usr/bin/python3
"""Expected hit tables from a reference browser (Debian's chromium-headless-shell) with the
fixed-metric test font of make_font.py: `document.elementFromPoint` at the centre of every
cell of a 7 px grid over a 200 x 200 viewport (3, 10, 17, ...: whole pixels, which the
browser does not round), one line a point, `X Y tag#id.class`.

  reference_hits.py CASES_DIR     writes NAME.hits beside every NAME.html

A case may hold comments <!-- scroll ID X Y --> (any number): before the table is taken the
element with that id is scrolled to (X, Y), as brindle-layout --scroll does. The tables are
checked in; the browser never runs in ./dev test, compare_hits.py reads them.
"""
import base64
import html
import os
import re
import subprocess
import sys
import tempfile

import make_font

GRID = 7
SIZE = 200

def page(doc, font_b64):
    head = ("<style>@font-face{font-family:FixedTest;src:url(data:font/ttf;base64,%s)}"
            "html{font-family:FixedTest;font-size:16px;line-height:normal}</style>" % font_b64)
    scrolls = re.findall(r'<!-- scroll (\S+) (-?[\d.]+) (-?[\d.]+) -->', doc)
    script = "<script>document.fonts.ready.then(function(){"
    for ident, x, y in scrolls:
        script += "document.getElementById(%r).scrollTo(%s,%s);" % (ident, x, y)
    script += r"""
  var out=[];
  for (var y=3;y<%d;y+=%d) for (var x=3;x<%d;x+=%d){
    var e=document.elementFromPoint(x,y);
    var name=e?e.tagName.toLowerCase()+(e.id?'#'+e.id:'')+(e.className?'.'+String(e.className).split(/\s+/).join('.'):''):'none';
    out.push(x+' '+y+' '+name);}
  var pre=document.createElement('pre');pre.id='__hits';pre.textContent=out.join('\n');
  document.documentElement.appendChild(pre);
});
</script>""" % (SIZE, GRID, SIZE, GRID)
    m = re.match(r'(?is)(\s*(<!--.*?-->\s*)*<!doctype[^>]*>)', doc)
    prefix = m.group(1) if m else ''
    return prefix + head + doc[len(prefix):] + script

def hits(doc, font_b64):
    with tempfile.NamedTemporaryFile('w', suffix='.html', delete=False) as f:
        f.write(page(doc, font_b64))
        name = f.name
    try:
        dom = subprocess.run(['chromium-headless-shell', '--headless', '--no-sandbox', '--disable-gpu',
                              '--hide-scrollbars', '--window-size=%d,%d' % (SIZE, SIZE),
                              '--virtual-time-budget=5000', '--dump-dom', 'file://' + name],
                             capture_output=True, text=True, timeout=60).stdout
    finally:
        os.unlink(name)
    start = dom.find('<pre id="__hits">')
    if start < 0:
        return None
    end = dom.find('</pre>', start)
    return html.unescape(dom[start + len('<pre id="__hits">'):end])

def main():
    cases = sys.argv[1]
    with tempfile.TemporaryDirectory() as scratch:
        font_path = os.path.join(scratch, 'fixed.ttf')
        make_font.build(font_path)
        font = base64.b64encode(open(font_path, 'rb').read()).decode()
    for name in sorted(f for f in os.listdir(cases) if f.endswith('.html')):
        doc = open(os.path.join(cases, name)).read()
        result = hits(doc, font)
        if result is None:
            print('%s: no table' % name, file=sys.stderr)
            continue
        with open(os.path.join(cases, name[:-5] + '.hits'), 'w') as out:
            out.write(result + '\n')


if __name__ == '__main__':
    main()
