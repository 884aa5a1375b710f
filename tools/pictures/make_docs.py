#!/usr/bin/python3
"""Writes the picture documents of docs/ at 800 by 600: text-free pages of boxes and
colours, eight of each kind (borders, radii, z stacks, positioned boxes, clips, scrolling
containers, opacity, 2D transforms, SVG shapes, and boxes a point passes through:
pointer-events none, scale(0), hidden parents), and pages of text in the fixed-metric test
font (lines, inline boxes, inline blocks, floats, flex rows, text alignment, lists, tables).
Fixed lists and arithmetic only, so a rerun writes the same files. Every element has an id,
so the hit tables and boxes name it.

  make_docs.py DOCS_DIR
"""
import os
import sys

COLORS = ['#e53935', '#1e88e5', '#43a047', '#fdd835', '#8e24aa', '#fb8c00', '#00acc1', '#6d4c41',
          'rgb(20, 40, 60)', 'hsl(200, 70%, 45%)', 'teal', 'coral', 'navy', '#c0ca33', '#5e35b1', '#f06292']
PAGES = ['white', '#f4f4f4', 'rgb(250, 240, 230)', 'lavender', '#e0f2f1', '#fff8e1', '#eceff1', '#fce4ec']
STYLES = ['solid', 'double', 'groove', 'ridge', 'inset', 'outset', 'dashed', 'dotted']


def c(i):
    return COLORS[i % len(COLORS)]


def page(k, body, sheet='', scrolls=()):
    head = '<!-- width 800 height 600 -->\n'
    for ident, x, y in scrolls:
        head += '<!-- scroll %s %d %d -->\n' % (ident, x, y)
    return (head + '<!doctype html>\n<style>body { margin: 0; background: %s } %s</style>\n'
            '<body id=body>\n%s\n</body>\n' % (PAGES[k % len(PAGES)], sheet, body))


def div(ident, style, inner=''):
    return '<div id=%s style="%s">%s</div>' % (ident, style, inner)


def borders(k):
    out = []
    for i in range(6):
        n = k * 6 + i
        w = [1, 2, 4, 6, 10, 16][(i + k) % 6]
        style = STYLES[(n + k // 2) % len(STYLES)]
        if k % 2:
            sides = 'border-width:%dpx %dpx %dpx %dpx; border-style:%s; border-color:%s %s %s %s' % (
                w, w // 2 + 1, w + 3, max(w - 1, 1), style, c(n), c(n + 1), c(n + 2), c(n + 3))
        else:
            sides = 'border:%dpx %s %s' % (w, style, c(n + 5))
        if k >= 6 and i % 2:
            sides += '; border-left-style:%s; border-bottom:%dpx solid %s' % (STYLES[(n + 3) % 8], w + 2, c(n + 7))
        out.append(div('b%d' % i, 'position:absolute; left:%dpx; top:%dpx; width:%dpx; height:%dpx; background:%s; %s'
                       % (30 + (i % 3) * 255, 40 + (i // 3) * 280, 180 + (n * 7) % 40, 170 + (n * 11) % 60,
                          c(n + 9), sides)))
    return page(k, '\n'.join(out))


def radii(k):
    forms = ['20px', '50%', '40px / 20px', '10px 30px 50px 70px', '60px 10px', '0 80px', '30% 10%', '24px 0 24px 0']
    out = []
    for i in range(6):
        n = k * 6 + i
        form = forms[(n + k) % len(forms)]
        border = '' if (n % 3) == 0 else '; border:%dpx solid %s' % ([4, 12, 24][n % 3], c(n + 4))
        if k >= 4 and i == 5:
            border += '; overflow:hidden'
        inner = div('i%d' % i, 'margin:20px; height:60px; background:%s; border-radius:%s' % (c(n + 2), forms[n % 8])) \
            if i % 2 else ''
        out.append(div('r%d' % i, 'position:absolute; left:%dpx; top:%dpx; width:%dpx; height:%dpx; background:%s; '
                       'border-radius:%s%s' % (30 + (i % 3) * 255, 40 + (i // 3) * 280, 190, 180 + (n * 5) % 50,
                                               c(n), form, border), inner))
    return page(k, '\n'.join(out))


def zstack(k):
    levels = [['-1', '0', '1', '2', 'auto', '3'], ['5', '4', '3', '2', '1', '0'], ['auto', 'auto', '-2', '1', '0', '-1'],
              ['2', '2', '1', '1', '0', '0']][k % 4]
    out = []
    if k % 2:
        out.append(div('flow', 'margin:120px 60px; height:200px; background:%s' % c(k + 11)))
    for i in range(6):
        n = k * 6 + i
        box = div('z%d' % i, 'position:absolute; left:%dpx; top:%dpx; width:220px; height:180px; z-index:%s; '
                  'background:%s; border:3px solid %s' % (40 + i * 90, 40 + ((i * 53 + k * 17) % 4) * 70 + i * 25,
                                                          levels[i], c(n), c(n + 8)))
        out.append(box)
    if k >= 4:
        # A stacking context that holds its own levels: its children cannot rise above a sibling.
        inner = ''.join(div('n%d' % j, 'position:absolute; left:%dpx; top:%dpx; width:120px; height:90px; '
                            'z-index:%d; background:%s' % (20 + j * 50, 20 + j * 40, [9, -1, 3][j], c(k + j + 3)))
                        for j in range(3))
        out.append(div('ctx', 'position:absolute; left:420px; top:300px; width:300px; height:250px; z-index:1; '
                       '%sbackground:%s' % ('opacity:0.9; ' if k % 2 else '', c(k + 6)), inner))
    return page(k, '\n'.join(out))


def positioned(k):
    out = []
    insets = [('left:10px; top:10px', 'width:150px; height:100px'), ('right:20px; top:30px', 'width:120px; height:80px'),
              ('left:30px; bottom:20px', 'width:160px; height:60px'), ('right:10px; bottom:10px', 'width:90px; height:90px'),
              ('left:20%; top:25%', 'width:30%; height:20%'), ('left:40px; right:40px; top:140px', 'height:40px'),
              ('top:20px; bottom:20px; left:200px', 'width:50px'), ('left:50%; top:50%', 'width:80px; height:50px')]
    for f in range(2):
        inner = ''
        for j in range(4):
            where, size = insets[(k + f * 4 + j) % len(insets)]
            inner += div('a%d%d' % (f, j), 'position:absolute; %s; %s; background:%s; border:%dpx solid %s' % (
                where, size, c(k + j + f * 3), 2 + j * 2, c(k + j + 7)))
        rel = 'position:relative; left:%dpx; top:%dpx' % (k * 3, (k % 3) * 8) if k % 2 else 'position:relative'
        out.append(div('f%d' % f, '%s; margin:30px 40px; height:220px; width:%dpx; background:%s; '
                       'border:%dpx solid %s' % (rel, 640 - f * 120 - k * 10, c(k + f + 12), 4 + f * 6, c(k + f + 2)),
                       inner))
    if k >= 4:
        out.append(div('fixed', 'position:fixed; right:30px; bottom:%dpx; width:140px; height:70px; background:%s' % (
            20 + k * 5, c(k + 5))))
    if k in (2, 3, 6, 7):
        out.append(div('rel', 'position:relative; left:%dpx; top:-%dpx; width:200px; height:60px; background:%s' % (
            100 + k * 20, 20 + k * 4, c(k + 9))))
    return page(k, '\n'.join(out))


def clips(k):
    out = []
    for i in range(4):
        n = k * 4 + i
        child = div('o%d' % i, 'position:%s; left:%dpx; top:%dpx; width:260px; height:160px; background:%s; '
                    'border:6px solid %s' % ('absolute' if (n % 2) else 'relative', -40 + (n * 13) % 80,
                                             -30 + (n * 29) % 90, c(n + 3), c(n + 6)))
        child += div('q%d' % i, 'width:%dpx; height:40px; background:%s; margin-left:%dpx' % (
            300 + (n * 31) % 200, c(n + 10), (n * 17) % 60))
        overflow = ['overflow:hidden', 'overflow:hidden', 'overflow-x:hidden', 'overflow:clip'][(n + k) % 4]
        radius = '; border-radius:%dpx' % (10 + n % 5 * 15) if k >= 4 else ''
        style = 'position:%s; %s; width:300px; height:200px; background:%s; border:%dpx solid %s%s' % (
            'relative' if i % 2 == 0 else 'static', overflow, c(n), 2 + i * 3, c(n + 13), radius)
        out.append(div('c%d' % i, 'position:absolute; left:%dpx; top:%dpx; width:320px; height:240px; padding:10px' % (
            20 + (i % 2) * 390, 30 + (i // 2) * 290), div('k%d' % i, style, child)))
    if k % 3 == 2:
        out.append(div('rc', 'position:absolute; left:300px; top:250px; width:200px; height:120px; background:%s; '
                       'clip:rect(10px, 150px, 100px, 20px)' % c(k + 4)))
    return page(k, '\n'.join(out))


def scrolling(k):
    out = []
    scrolls = []
    for i in range(3):
        n = k * 3 + i
        stripes = ''.join(div('s%d_%d' % (i, j), 'height:%dpx; width:%dpx; background:%s; border-right:8px solid %s' % (
            50 + (j * 7) % 30, 400 + (j * 37) % 300, c(n + j), c(n + j + 5))) for j in range(8))
        over = ['overflow:scroll', 'overflow:auto', 'overflow-y:scroll', 'overflow:hidden'][(n + k) % 4]
        out.append(div('sc%d' % i, 'position:absolute; left:%dpx; top:%dpx; width:%dpx; height:%dpx; %s; '
                       'background:%s; border:%dpx solid %s; padding:%dpx' % (
                           20 + i * 260, 40 + (i % 2) * 200, 230, 240 - i * 20, over, c(n + 9), 2 + i * 2, c(n + 11),
                           i * 6), stripes))
        scrolls.append(('sc%d' % i, (n * 23) % 160 if over != 'overflow-y:scroll' else 0, 40 + (n * 47) % 260))
    if k >= 4:
        # A scroll container inside another, both scrolled.
        inner = div('deep', 'width:150px; height:120px; overflow:auto; background:%s; margin:140px 30px' % c(k + 2),
                    ''.join(div('d%d' % j, 'height:50px; width:260px; background:%s' % c(k + j)) for j in range(6)))
        out.append(div('outer', 'position:absolute; left:560px; top:300px; width:220px; height:260px; overflow:auto; '
                       'background:%s' % c(k + 7), inner + div('tail', 'height:400px; background:%s' % c(k + 3))))
        scrolls += [('outer', 0, 60 + k * 10), ('deep', 20, 40 + k * 5)]
    if k % 2:
        out.append(div('sticky_sc', 'position:absolute; left:40px; top:470px; width:400px; height:110px; overflow:auto; '
                       'background:%s' % c(k + 1),
                       div('st', 'position:sticky; top:0; height:30px; background:%s' % c(k + 5)) +
                       div('long', 'height:600px; background:%s' % c(k + 14))))
        scrolls.append(('sticky_sc', 0, 90 + k * 10))
    return page(k, '\n'.join(out), scrolls=scrolls)


def opacity(k):
    out = []
    values = ['0.5', '0.3', '0.8', '0.65', '0.4', '0.9']
    for i in range(6):
        n = k * 6 + i
        inner = ''
        if i % 2:
            inner = div('p%d' % i, 'position:absolute; left:%dpx; top:%dpx; width:120px; height:90px; background:%s; '
                        'opacity:%s' % (60 + (n * 7) % 90, 50 + (n * 11) % 90, c(n + 5), values[(n + 2) % 6]))
        out.append(div('g%d' % i, 'position:absolute; left:%dpx; top:%dpx; width:240px; height:200px; background:%s; '
                       'opacity:%s; border:8px solid %s%s' % (
                           30 + i * 110, 30 + (i % 3) * 150 + (k % 2) * 20, c(n), values[(n + k) % 6], c(n + 9),
                           '; border-radius:30px' if k >= 4 and i % 3 == 0 else ''), inner))
    if k >= 2:
        out.append(div('rgba', 'position:absolute; left:100px; top:420px; width:600px; height:120px; '
                       'background:rgba(%d, %d, 200, 0.%d)' % (k * 30, 255 - k * 25, 3 + k)))
    return page(k, '\n'.join(out))


def transforms(k):
    forms = ['rotate(15deg)', 'translate(40px, 30px)', 'scale(1.5, 0.75)', 'skewX(20deg)', 'rotate(-30deg) scale(0.8)',
             'matrix(1, 0.2, -0.3, 1, 20, 10)', 'translate(-20px, 10px) rotate(45deg)', 'skew(10deg, 15deg)',
             'scale(0.5)', 'rotate(90deg)', 'translate(30%, -10%)', 'scaleX(-1)']
    origins = ['50% 50%', 'left top', 'right bottom', '20px 80px']
    out = []
    for i in range(6):
        n = k * 6 + i
        inner = div('u%d' % i, 'width:60px; height:40px; margin:20px; background:%s; transform:%s' % (
            c(n + 4), forms[(n + 3) % len(forms)])) if k >= 4 else ''
        out.append(div('t%d' % i, 'position:absolute; left:%dpx; top:%dpx; width:160px; height:120px; background:%s; '
                       'border:4px solid %s; transform:%s; transform-origin:%s' % (
                           70 + (i % 3) * 250, 70 + (i // 3) * 280, c(n), c(n + 7), forms[n % len(forms)],
                           origins[(n + k) % 4]), inner))
    return page(k, '\n'.join(out))


def svg(k):
    shapes = []
    for i in range(8):
        n = k * 8 + i
        x, y = 30 + (i % 4) * 190, 40 + (i // 4) * 270
        kind = (n + k) % 6
        paint = 'fill="%s"' % c(n)
        if n % 3 == 1:
            paint += ' stroke="%s" stroke-width="%d"' % (c(n + 6), 2 + n % 5 * 3)
        if n % 4 == 3:
            paint += ' fill-opacity="0.6"'
        if kind == 0:
            shape = '<rect id=e%d x=%d y=%d width=150 height=110 rx=%d %s/>' % (i, x, y, (n % 3) * 12, paint)
        elif kind == 1:
            shape = '<circle id=e%d cx=%d cy=%d r=%d %s/>' % (i, x + 75, y + 70, 50 + n % 20, paint)
        elif kind == 2:
            shape = '<ellipse id=e%d cx=%d cy=%d rx=80 ry=%d %s/>' % (i, x + 75, y + 70, 30 + n % 30, paint)
        elif kind == 3:
            shape = '<polygon id=e%d points="%d,%d %d,%d %d,%d %d,%d" %s/>' % (
                i, x, y + 120, x + 75, y, x + 150, y + 120, x + 75, y + 80, paint)
        elif kind == 4:
            shape = ('<path id=e%d d="M%d %d C %d %d, %d %d, %d %d S %d %d, %d %d Z" %s/>' %
                     (i, x, y + 60, x + 40, y - 20, x + 110, y - 20, x + 150, y + 60, x + 110, y + 160, x, y + 60, paint))
        else:
            shape = '<polyline id=e%d points="%d,%d %d,%d %d,%d %d,%d" fill="none" stroke="%s" stroke-width=%d ' \
                    'stroke-linejoin=%s/>' % (i, x, y, x + 50, y + 120, x + 100, y, x + 150, y + 120, c(n),
                                              4 + n % 4 * 3, ['miter', 'round', 'bevel'][n % 3])
        if k >= 4 and i % 2:
            shape = '<g id=h%d transform="%s">%s</g>' % (
                i, ['translate(10 20)', 'rotate(10 %d %d)' % (x + 75, y + 60), 'scale(0.8)',
                    'skewX(10)'][(n // 2) % 4], shape)
        shapes.append(shape)
    view = ' viewBox="0 0 1000 750"' if k in (3, 7) else ''
    return page(k, '<svg id=s width=800 height=600%s style="display:block">\n%s\n</svg>' % (view, '\n'.join(shapes)),
                sheet='')


def events(k):
    """Boxes a point passes through: pointer-events none, scale(0), hidden parents with
    visible children, and fixed boxes over a positioned stack."""
    out = []
    for i in range(6):
        n = k * 6 + i
        out.append(div('v%d' % i, 'position:absolute; left:%dpx; top:%dpx; width:200px; height:150px; background:%s; '
                       'z-index:%d' % (40 + (i % 3) * 250, 60 + (i // 3) * 260, c(n), i % 3)))
    for j in range(3):
        n = k * 3 + j
        style = ['pointer-events:none', 'transform:scale(0)', 'visibility:hidden'][(j + k) % 3]
        child = div('w%d' % j, 'position:absolute; left:%dpx; top:20px; width:60px; height:60px; background:%s; '
                    'visibility:visible; pointer-events:auto' % (30 + (n * 19) % 80, c(n + 5)))
        out.append(div('x%d' % j, 'position:absolute; left:%dpx; top:%dpx; width:260px; height:180px; z-index:5; '
                       'background:%s; border:6px solid %s; %s' % (
                           100 + j * 220, 30 + (n * 37) % 300, 'rgba(0, 0, 0, 0.25)', c(n + 2), style), child))
    if k % 2:
        out.append(div('fx', 'position:fixed; left:%dpx; top:%dpx; width:180px; height:90px; background:%s; z-index:%d' % (
            300 + k * 10, 400 - k * 12, c(k + 9), [-1, 3, 9, 0][k % 4])))
    return page(k, '\n'.join(out))


def text(k):
    """A page of text in the test font, every element with an id and a painted box."""
    words = ['ab', 'cdef', 'g', 'hij', 'klmno', 'pq', 'rstu', 'v', 'wxyz']

    def line(n, count):
        return ' '.join(words[(n + j * 3) % len(words)] for j in range(count))

    kind = k % 12
    bg = lambda n: 'background:%s' % c(n)  # noqa: E731
    out = []
    if kind == 0:
        for i in range(4):
            out.append('<p id=p%d style="%s; margin:10px %dpx; padding:%dpx; width:%dpx">%s</p>' % (
                i, bg(k + i), 20 + i * 10, i * 3, 300 + i * 90, line(k + i, 12 + i * 4)))
    elif kind == 1:
        spans = ''.join('<span id=s%d style="%s; padding:0 %dpx; border:%dpx solid %s">%s</span> ' % (
            i, bg(k + i), i * 2, i % 3 + 1, c(k + i + 6), line(k + i, 2 + i % 3)) for i in range(8))
        out.append('<div id=d style="%s; width:460px; margin:20px; padding:8px">%s</div>' % (bg(k + 10), spans))
    elif kind == 2:
        items = ''.join('<div id=ib%d style="display:inline-block; vertical-align:top; %s; width:%dpx; margin:6px; '
                        'padding:%dpx; border:3px solid %s">%s</div>' % (
                            i, bg(k + i), 100 + (i * 37) % 120, i * 2, c(k + i + 4), line(k + i, 3 + i % 4))
                        for i in range(7))
        out.append('<div id=row style="%s; margin:16px; width:700px">%s</div>' % (bg(k + 9), items))
    elif kind == 3:
        fl = ''.join('<div id=fl%d style="float:%s; width:%dpx; height:%dpx; %s; margin:4px"></div>' % (
            i, 'left' if i % 2 == 0 else 'right', 80 + i * 20, 40 + i * 16, bg(k + i + 2)) for i in range(3))
        out.append('<div id=w style="%s; width:560px; margin:20px; padding:6px">%s<p id=t style="margin:0; %s">%s</p>'
                   '</div>' % (bg(k + 12), fl, 'color:%s' % c(k + 5), line(k, 40)))
    elif kind == 4:
        items = ''.join('<div id=fx%d style="%s; padding:%dpx; %s">%s</div>' % (
            i, bg(k + i), 4 + i * 2, 'flex:1' if i % 2 else 'width:%dpx' % (90 + i * 10), line(k + i, 2 + i))
            for i in range(4))
        out.append('<div id=flex style="display:flex; gap:8px; align-items:%s; %s; margin:20px; width:720px">%s</div>' % (
            ['flex-start', 'center', 'flex-end', 'stretch'][k % 4], bg(k + 11), items))
    elif kind == 5:
        for i, align in enumerate(['left', 'center', 'right', 'justify']):
            out.append('<p id=al%d style="text-align:%s; %s; width:420px; margin:8px 30px; padding:4px">%s</p>' % (
                i, align, bg(k + i), line(k + i, 10 + i * 3)))
    elif kind == 6:
        lis = ''.join('<li id=li%d style="%s; margin:4px 0">%s</li>' % (i, bg(k + i), line(k + i, 3 + i)) for i in range(5))
        out.append('<ul id=ul style="%s; width:500px; margin:20px; padding:10px 10px 10px 40px">%s</ul>' % (
            bg(k + 8), lis))
    elif kind == 7:
        rows = ''.join('<tr id=tr%d>%s</tr>' % (r, ''.join(
            '<td id=td%d_%d style="%s; padding:%dpx; border:2px solid %s">%s</td>' % (
                r, col, bg(k + r * 3 + col), 2 + col * 2, c(k + col + 5), line(k + r + col, 1 + (r + col) % 3))
            for col in range(3))) for r in range(3))
        out.append('<table id=tb style="border-spacing:4px; %s; margin:20px">%s</table>' % (bg(k + 13), rows))
    elif kind == 8:
        out.append('<div id=pre style="white-space:pre; %s; margin:20px; width:600px">%s</div>' % (
            bg(k + 1), '\n'.join(line(k + i, 3 + i) for i in range(6))))
        out.append('<div id=nw style="white-space:nowrap; %s; margin:20px; width:200px; overflow:hidden">%s</div>' % (
            bg(k + 2), line(k, 12)))
    elif kind == 9:
        for i in range(3):
            out.append('<h%d id=h%d style="%s; margin:8px 20px">%s</h%d>' % (i + 1, i, bg(k + i), line(k + i, 4), i + 1))
        out.append('<p id=big style="font-size:%dpx; %s; margin:8px 20px; width:500px">%s</p>' % (
            10 + k, bg(k + 5), line(k, 14)))
    elif kind == 10:
        cells = ''.join('<div id=gc%d style="%s; padding:4px">%s</div>' % (i, bg(k + i), line(k + i, 1 + i % 4))
                        for i in range(6))
        out.append('<div id=grid style="display:grid; grid-template-columns:1fr 2fr 1fr; gap:6px; %s; margin:20px; '
                   'width:640px">%s</div>' % (bg(k + 9), cells))
    else:
        out.append('<div id=abs style="position:absolute; left:%dpx; top:%dpx; width:300px; %s; padding:6px">%s</div>' % (
            100 + k * 3, 80 + k * 4, bg(k + 3), line(k, 15)))
        out.append('<div id=rel style="position:relative; left:40px; top:%dpx; width:260px; %s">%s</div>' % (
            300 + k, bg(k + 6), line(k + 1, 9)))
        out.append('<div id=inl style="margin:20px; width:400px; %s">%s <b id=bold style="%s; border:2px solid %s">'
                   '%s</b> %s</div>' % (bg(k + 9), line(k, 5), bg(k + 1), c(k + 2), line(k + 2, 6), line(k + 4, 5)))
    return page(k, '\n'.join(out), sheet='body { color: %s }' % c(k + 15))


KINDS = [('borders', borders), ('radii', radii), ('zstack', zstack), ('positioned', positioned), ('clip', clips),
         ('scroll', scrolling), ('opacity', opacity), ('transform', transforms), ('svg', svg),
         ('events', events)]


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, make in KINDS:
        for k in range(8):
            with open(os.path.join(out, '%s%02d.html' % (name, k + 1)), 'w') as f:
                f.write(make(k))
    for k in range(36):
        with open(os.path.join(out, 'text%02d.html' % (k + 1)), 'w') as f:
            f.write(text(k))


if __name__ == '__main__':
    main()
