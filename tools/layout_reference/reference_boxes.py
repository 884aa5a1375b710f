#!/usr/bin/python3
"""Expected element boxes from a reference browser (Debian's chromium-headless-shell) with
the fixed-metric test font of make_font.py: every element's border box from
getBoundingClientRect(), one line each in document order as `tag#id.class x y w h`, to
1/64 px.

  reference_boxes.py CASES_DIR     writes NAME.expected beside every NAME.html

A case's first line may be a comment <!-- width N --> to lay it out at N px (default 800).
Never run by ./dev test: the expectations are checked in, compare.py reads them.
"""
import base64
import html
import os
import re
import subprocess
import sys
import tempfile

import make_font

def page(doc, font_b64):
    head = ("<style>@font-face{font-family:FixedTest;src:url(data:font/ttf;base64,%s)}"
            "html{font-family:FixedTest;font-size:16px;line-height:normal}</style>" % font_b64)
    script = r"""<script>
document.fonts.ready.then(function(){
  var out=[];
  var all=document.querySelectorAll('*');
  for (var i=0;i<all.length;i++){var e=all[i];
    if (e.tagName=='HEAD'||e.closest('head')||e.tagName=='SCRIPT'||e.tagName=='STYLE') continue;
    var r=e.getBoundingClientRect();
    var name=e.tagName.toLowerCase()+(e.id?'#'+e.id:'')+(e.className?'.'+String(e.className).split(/\s+/).join('.'):'');
    var f=function(v){return (Math.round(v*64)/64).toString();};
    out.push(name+' '+f(r.x)+' '+f(r.y)+' '+f(r.width)+' '+f(r.height));}
  var pre=document.createElement('pre');pre.id='__boxes';pre.textContent=out.join('\n');
  document.documentElement.appendChild(pre);
});
</script>"""
    # The font sheet goes after any doctype: before it, the doctype would not come first and
    # the browser would lay the case out in quirks mode.
    m = re.match(r'(?is)(\s*(<!--.*?-->\s*)*<!doctype[^>]*>)', doc)
    prefix = m.group(1) if m else ''
    return prefix + head + doc[len(prefix):] + script

def boxes(doc, width, font_b64, browser):
    with tempfile.NamedTemporaryFile('w', suffix='.html', delete=False) as f:
        f.write(page(doc, font_b64))
        name = f.name
    try:
        dom = subprocess.run([browser, '--headless', '--no-sandbox', '--disable-gpu', '--hide-scrollbars',
                              '--window-size=%d,600' % width, '--virtual-time-budget=5000', '--dump-dom',
                              'file://' + name], capture_output=True, text=True, timeout=60).stdout
    finally:
        os.unlink(name)
    start = dom.find('<pre id="__boxes">')
    if start < 0:
        return None
    end = dom.find('</pre>', start)
    return html.unescape(dom[start + len('<pre id="__boxes">'):end])

def main():
    cases = sys.argv[1]
    with tempfile.TemporaryDirectory() as scratch:
        font_path = os.path.join(scratch, 'fixed.ttf')
        make_font.build(font_path)
        font = base64.b64encode(open(font_path, 'rb').read()).decode()
    for name in sorted(f for f in os.listdir(cases) if f.endswith('.html')):
        doc = open(os.path.join(cases, name)).read()
        m = re.match(r'<!-- width (\d+) -->', doc)
        result = boxes(doc, int(m.group(1)) if m else 800, font, 'chromium-headless-shell')
        if result is None:
            print('%s: no boxes' % name, file=sys.stderr)
            continue
        with open(os.path.join(cases, name[:-5] + '.expected'), 'w') as out:
            out.write(result + '\n')


if __name__ == '__main__':
    main()
