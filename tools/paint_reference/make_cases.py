#!/usr/bin/python3
"""Writes the box and colour documents of cases/: 40 small pages, each a few boxes with
ids, from fixed lists of colours, edges, borders and layouts (no randomness, so a rerun
writes the same files).

  make_cases.py CASES_DIR
"""
import os
import sys

COLORS = ['#e53935', '#1e88e5', '#43a047', '#fdd835', '#8e24aa', '#fb8c00', '#00acc1', '#6d4c41',
          'rgb(20, 40, 60)', 'rgba(0, 0, 255, 0.5)', 'hsl(120, 60%, 40%)', 'teal', 'coral', 'navy']
BORDERS = ['2px solid', '4px dashed', '3px dotted', '6px double', '1px solid', '5px groove',
           '5px ridge', '4px inset', '4px outset', '0px none']
LAYOUTS = ['block', 'inline-block', 'float', 'flex', 'absolute', 'table', 'grid', 'percent']


def color(i):
    return COLORS[i % len(COLORS)]


def box(i, case, layout):
    w = 40 + (i * 17 + case * 11) % 90
    h = 20 + (i * 13 + case * 7) % 50
    style = ['width:%dpx' % w, 'height:%dpx' % h, 'background:%s' % color(i + case)]
    border = BORDERS[(i + case) % len(BORDERS)]
    if border != '0px none':
        style.append('border:%s %s' % (border, color(i + case + 3)))
    style.append('margin:%dpx %dpx' % ((i + case) % 4 * 3, (i * 2 + case) % 5 * 2))
    style.append('padding:%dpx' % ((i + case) % 3 * 4))
    if (i + case) % 5 == 1:
        style.append('border-radius:%dpx' % (4 + case % 9))
    if (i + case) % 7 == 2:
        style.append('opacity:0.6')
    if (i + case) % 6 == 3:
        style.append('box-sizing:border-box')
    if (i + case) % 8 == 4:
        style.append('outline:2px solid %s' % color(i + 5))
    if (i + case) % 9 == 5:
        style.append('background:linear-gradient(to right, %s, %s)' % (color(i), color(i + 4)))
    if layout == 'inline-block':
        style.append('display:inline-block; vertical-align:top')
    elif layout == 'float':
        style.append('float:%s' % ('left' if i % 2 == 0 else 'right'))
    elif layout == 'percent':
        style[0] = 'width:%d%%' % (20 + i * 15)
    text = 'x' * ((i + case) % 4) if (i + case) % 3 == 0 else ''
    return '<div id=b%d style="%s">%s</div>' % (i, '; '.join(style), text)


def case(n):
    layout = LAYOUTS[n % len(LAYOUTS)]
    count = 3 + n % 3
    boxes = [box(i, n, layout) for i in range(count)]
    if layout == 'flex':
        inner = '<div id=row style="display:flex; gap:%dpx; align-items:%s">%s</div>' % (
            n % 3 * 4, ['flex-start', 'center', 'flex-end'][n % 3], ''.join(boxes))
    elif layout == 'grid':
        inner = '<div id=grid style="display:grid; grid-template-columns:1fr 1fr; gap:4px">%s</div>' % ''.join(
            b.replace('width:', 'min-width:', 1) for b in boxes)
    elif layout == 'absolute':
        placed = []
        for i, b in enumerate(boxes):
            placed.append(b.replace('style="', 'style="position:absolute; left:%dpx; top:%dpx; ' % (
                10 + i * 60, 10 + i * 30), 1))
        inner = '<div id=frame style="position:relative; height:200px">%s</div>' % ''.join(placed)
    elif layout == 'table':
        cells = ''.join('<td id=c%d style="background:%s; border:2px solid %s; padding:%dpx">%s</td>' % (
            i, color(i + n), color(i + n + 2), i * 2, 'x' * (i + 1)) for i in range(count))
        inner = '<table id=t style="border-spacing:4px; background:%s"><tr>%s</tr></table>%s' % (
            color(n + 7), cells, boxes[0])
    else:
        inner = ''.join(boxes)
    page_color = ['white', '#f4f4f4', 'rgb(250, 240, 230)', 'lavender'][n % 4]
    return ('<!-- width 320 height 240 -->\n<!doctype html>\n'
            '<style>body { margin: 8px; background: %s; color: %s }</style>\n<body>%s\n<p id=p style="margin:4px 0">'
            'ab cd</p>\n</body>\n' % (page_color, color(n + 2), inner))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for n in range(40):
        with open(os.path.join(out, 'box%02d.html' % n), 'w') as f:
            f.write(case(n))


if __name__ == '__main__':
    main()
