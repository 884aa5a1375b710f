#!/usr/bin/python3
"""Shoots the picture documents with a reference browser (Debian's chromium-headless-shell)
at 800 by 600, a device pixel ratio of 1, no scrollbars, with the fixed-metric test font of
../layout_reference/make_font.py (Debian's python3-fonttools), after scrolling the elements
the document's <!-- scroll ID X Y --> comments name. For every DOCS/NAME.html it writes:

- NAME.png: the screenshot (re-saved by python3-pil with the smallest deflate, lossless);
- NAME.boxes: `NAME x y w h` for every element with an id, its border box from
  getBoundingClientRect() to 1/64 px, in document order;
- NAME.hits: document.elementFromPoint at the centre of every cell of a 7 px grid (whole
  pixels 3, 10, 17, ...), one line a row, `Y NAME*RUN NAME*RUN ...` from x = 3 rightwards
  (runs of the same element), NAME `tag#id.class` or `none`.

  shoot.py DOCS_DIR [NAME...]

Never run by ./dev test: the results are checked in; count.py reads them.
"""
import base64
import concurrent.futures
import html
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'layout_reference'))
import make_font  # noqa: E402

BROWSER = 'chromium-headless-shell'
WIDTH, HEIGHT, GRID = 800, 600, 7
SCROLL = re.compile(r'<!-- scroll (\S+) (-?[\d.]+) (-?[\d.]+) -->')


def with_font(doc, font_b64, script):
    head = ('<style>@font-face{font-family:FixedTest;src:url(data:font/ttf;base64,%s)}'
            'html{font-family:FixedTest;font-size:16px;line-height:normal}</style>' % font_b64)
    m = re.match(r'(?is)(\s*(<!--.*?-->\s*)*<!doctype[^>]*>)', doc)
    prefix = m.group(1) if m else ''
    return prefix + head + doc[len(prefix):] + script


def scroll_script(doc):
    return ''.join('document.getElementById(%r).scrollTo(%s,%s);' % s for s in SCROLL.findall(doc))


MEASURE = r"""
  var f=function(v){return (Math.round(v*64)/64).toString();};
  var name=function(e){if(!e)return 'none';var k=e.getAttribute('class');
    return e.tagName.toLowerCase()+(e.id?'#'+e.id:'')+(k?'.'+k.trim().split(/\s+/).join('.'):'');};
  var out=[];
  var all=document.querySelectorAll('[id]');
  for (var i=0;i<all.length;i++){var r=all[i].getBoundingClientRect();
    out.push('box '+name(all[i])+' '+f(r.x)+' '+f(r.y)+' '+f(r.width)+' '+f(r.height));}
  for (var y=%(half)d;y<%(h)d;y+=%(g)d){var row=[y],last=null,run=0;
    for (var x=%(half)d;x<%(w)d;x+=%(g)d){var n=name(document.elementFromPoint(x,y));
      if(n===last){run++;}else{if(last!==null)row.push(last+'*'+run);last=n;run=1;}}
    row.push(last+'*'+run);out.push('hits '+row.join(' '));}
  var pre=document.createElement('pre');pre.id='__out';pre.textContent=out.join('\n');
  document.documentElement.appendChild(pre);
""" % {'half': GRID // 2, 'w': WIDTH, 'h': HEIGHT, 'g': GRID}


def browse(page, extra):
    with tempfile.NamedTemporaryFile('w', suffix='.html', delete=False) as f:
        f.write(page)
        name = f.name
    try:
        return subprocess.run([BROWSER, '--headless', '--no-sandbox', '--disable-gpu', '--hide-scrollbars',
                               '--force-device-scale-factor=1', '--window-size=%d,%d' % (WIDTH, HEIGHT),
                               '--virtual-time-budget=5000'] + extra + ['file://' + name],
                              capture_output=True, text=True, timeout=120).stdout
    finally:
        os.unlink(name)


def shoot(docs, name, font):
    doc = open(os.path.join(docs, name + '.html')).read()
    scrolls = scroll_script(doc)
    dom = browse(with_font(doc, font, '<script>document.fonts.ready.then(function(){%s%s});</script>' % (
        scrolls, MEASURE)), ['--dump-dom'])
    start = dom.find('<pre id="__out">')
    if start < 0:
        return '%s: no results' % name
    end = dom.find('</pre>', start)
    lines = html.unescape(dom[start + len('<pre id="__out">'):end]).splitlines()
    with open(os.path.join(docs, name + '.boxes'), 'w') as out:
        out.write(''.join(line[4:] + '\n' for line in lines if line.startswith('box ')))
    with open(os.path.join(docs, name + '.hits'), 'w') as out:
        out.write(''.join(line[5:] + '\n' for line in lines if line.startswith('hits ')))
    picture = os.path.abspath(os.path.join(docs, name + '.png'))
    browse(with_font(doc, font, '<script>document.fonts.ready.then(function(){%s});</script>' % scrolls),
           ['--screenshot=' + picture])
    from PIL import Image
    Image.open(picture).convert('RGB').save(picture, optimize=True)
    return None


def main():
    docs = sys.argv[1]
    only = set(sys.argv[2:])
    with tempfile.TemporaryDirectory() as scratch:
        font_path = os.path.join(scratch, 'fixed.ttf')
        make_font.build(font_path)
        font = base64.b64encode(open(font_path, 'rb').read()).decode()
    names = sorted(f[:-5] for f in os.listdir(docs) if f.endswith('.html') and (not only or f[:-5] in only))
    with concurrent.futures.ThreadPoolExecutor(3) as pool:
        for problem in pool.map(lambda n: shoot(docs, n, font), names):
            if problem:
                print(problem, file=sys.stderr)


if __name__ == '__main__':
    main()
