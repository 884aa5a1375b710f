#!/usr/bin/python3
"""Expected pictures, boxes and computed styles from a reference browser (Debian's
chromium-headless-shell) with the fixed-metric test font of ../layout_reference/make_font.py,
at a device pixel ratio of 1.

  reference.py CASES_DIR [NAME...]   writes NAME.png and NAME.expected beside NAME.html

A case's first line is <!-- width W height H -->, the viewport (default 320 by 240).
NAME.expected holds one line per element in document order, `box NAME x y w h` (its border
box from getBoundingClientRect(), to 1/64 px), then one line per element with an id,
`cs ID JSON`: the 122 members of the computed-style answer from getComputedStyle().
Never run by ./dev test: the results are checked in, compare.py reads them.
"""
import base64
import html
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'layout_reference'))
import make_font  # noqa: E402
from compare import size_of  # noqa: E402

MEMBERS = ['display', 'position', 'float', 'clear', 'box-sizing', 'visibility', 'z-index', 'direction', 'unicode-bidi', 'width', 'height', 'margin-top', 'padding-top', 'border-top-width', 'border-top-style', 'border-top-color', 'margin-right', 'padding-right', 'border-right-width', 'border-right-style', 'border-right-color', 'margin-bottom', 'padding-bottom', 'border-bottom-width', 'border-bottom-style', 'border-bottom-color', 'margin-left', 'padding-left', 'border-left-width', 'border-left-style', 'border-left-color', 'margin', 'padding', 'border-width', 'border-style', 'border-color', 'border', 'border-top-left-radius', 'border-top-right-radius', 'border-bottom-right-radius', 'border-bottom-left-radius', 'border-radius', 'border-collapse', 'border-spacing', 'caption-side', 'min-width', 'min-height', 'max-width', 'max-height', 'top', 'right', 'bottom', 'left', 'overflow-x', 'overflow-y', 'overflow', 'white-space', 'overflow-wrap', 'word-wrap', 'word-break', 'color', 'font-size', 'font-weight', 'font-style', 'font-family', 'line-height', 'font', 'font-variant-numeric', 'text-align', 'text-indent', 'text-transform', 'letter-spacing', 'word-spacing', 'vertical-align', 'text-decoration-line', 'text-decoration-style', 'text-decoration-color', 'text-decoration', 'user-select', '-webkit-user-select', 'list-style-type', 'quotes', 'list-style-position', 'list-style-image', 'background-color', 'background-image', 'background-size', 'background-position', 'background-repeat', 'opacity', 'cursor', 'pointer-events', 'touch-action', 'filter', 'backdrop-filter', 'box-shadow', 'translate', 'rotate', 'scale', 'transform', 'transform-origin', 'outline-style', 'outline-width', 'outline-color', 'outline-offset', 'fill', 'stroke', 'flex-direction', 'flex-wrap', 'justify-content', 'align-items', 'align-self', 'align-content', 'flex-grow', 'flex-shrink', 'flex-basis', 'order', 'row-gap', 'column-gap', 'gap', 'aspect-ratio', 'content']

BROWSER = 'chromium-headless-shell'


def with_font(doc, font_b64):
    """The case with the test font as every element's font, after any doctype."""
    head = ('<style>@font-face{font-family:FixedTest;src:url(data:font/ttf;base64,%s)}'
            'html{font-family:FixedTest;font-size:16px;line-height:normal}</style>' % font_b64)
    m = re.match(r'(?is)(\s*(<!--.*?-->\s*)*<!doctype[^>]*>)', doc)
    prefix = m.group(1) if m else ''
    return prefix + head + doc[len(prefix):]


SCRIPT = r"""<script>
document.fonts.ready.then(function(){
  var members = %s;
  var out=[];
  var all=document.querySelectorAll('*');
  var f=function(v){return (Math.round(v*64)/64).toString();};
  var styles=[];
  for (var i=0;i<all.length;i++){var e=all[i];
    if (e.tagName=='HEAD'||e.closest('head')||e.tagName=='SCRIPT'||e.tagName=='STYLE') continue;
    var r=e.getBoundingClientRect();
    var name=e.tagName.toLowerCase()+(e.id?'#'+e.id:'')+(e.getAttribute('class')?'.'+e.getAttribute('class').split(/\s+/).join('.'):'');
    out.push('box '+name+' '+f(r.x)+' '+f(r.y)+' '+f(r.width)+' '+f(r.height));
    if (e.id){var cs=getComputedStyle(e);var o={};
      for (var k=0;k<members.length;k++) o[members[k]]=cs.getPropertyValue(members[k]);
      styles.push('cs '+e.id+' '+JSON.stringify(o));}
  }
  var pre=document.createElement('pre');pre.id='__out';pre.textContent=out.concat(styles).join('\n');
  document.documentElement.appendChild(pre);
});
</script>"""


def run(page, size, extra):
    with tempfile.NamedTemporaryFile('w', suffix='.html', delete=False) as f:
        f.write(page)
        name = f.name
    try:
        return subprocess.run([BROWSER, '--headless', '--no-sandbox', '--disable-gpu', '--hide-scrollbars',
                               '--force-device-scale-factor=1', '--window-size=%d,%d' % size,
                               '--virtual-time-budget=5000'] + extra + ['file://' + name],
                              capture_output=True, text=True, timeout=120).stdout
    finally:
        os.unlink(name)


def main():
    cases = sys.argv[1]
    only = set(sys.argv[2:])
    with tempfile.TemporaryDirectory() as scratch:
        font_path = os.path.join(scratch, 'fixed.ttf')
        make_font.build(font_path)
        font = base64.b64encode(open(font_path, 'rb').read()).decode()
    for name in sorted(f[:-5] for f in os.listdir(cases) if f.endswith('.html')):
        if only and name not in only:
            continue
        doc = open(os.path.join(cases, name + '.html')).read()
        size = size_of(doc)
        page = with_font(doc, font)
        dom = run(page + SCRIPT % repr(MEMBERS), size, ['--dump-dom'])
        start = dom.find('<pre id="__out">')
        if start < 0:
            print('%s: no results' % name, file=sys.stderr)
            continue
        end = dom.find('</pre>', start)
        with open(os.path.join(cases, name + '.expected'), 'w') as out:
            out.write(html.unescape(dom[start + len('<pre id="__out">'):end]) + '\n')
        run(page, size, ['--screenshot=' + os.path.abspath(os.path.join(cases, name + '.png'))])


if __name__ == '__main__':
    main()
