#!/usr/bin/python3
"""The hosted widget's frames before and after each input against the reference browser's
pictures after the same inputs (input_reference.py).

  input_compare.py CASES_DIR STANDIN [--keep FOLDER]

For every NAME.html of CASES_DIR with its NAME-N.png beside it, `standin widget-png` runs the
case as a hosted widget at its viewport with its inputs (`--input STEP` each, WIDGET_SCRIPT
toggling the class "on" of what a click lands on, as the browser's page does) and writes the
frame before the inputs and after each (into FOLDER too with --keep). A picture meets the goal when 99.5 % of its pixels
lie within 2 levels a channel of the browser's; the run fails when a picture misses it and
MISSES does not name it, or when a picture MISSES names meets it (the list only shrinks).

With each picture come the boxes (`--boxes`): the running widget's script asks the layout
queries "rect" and "box" of every element after the same input, and each `box` (against
getBoundingClientRect()) and `offset` line (against the offset members) of NAME-N.boxes
meets the goal when its element's name and every number are within 1 px, compared as
compare.py compares boxes; BOX_MISSES works as MISSES, a box named "PICTURE KIND NAME".
"""
import os
import shutil
import subprocess
import sys
import tempfile

from compare import boxes_agree
from compare import pixel_share as share
from input_reference import inputs_of, size_of

GOAL = 0.995

# The widget's events name their target by node: a click sets the class of the node it lands
# on to "on" or back to none (the cases style by id and tag, and toggle no class of their own).
WIDGET_SCRIPT = """<script>
var on = {};
widget.listen(['pointerdown']);
function seen(event) {
  if (event.type === 'click' && event.targetId) {
    on[event.targetId] = !on[event.targetId];
    widget.ops([{ op: 'attr', id: event.targetId, name: 'class', value: on[event.targetId] ? 'on' : '' }]);
  }
}
widget.on('event', seen);
widget.on('activation', seen);
</script>"""

# Pictures that miss the goal, with the reason (the table in README.md says more).
MISSES = {}

# Boxes that miss the goal ("PICTURE KIND NAME"), with the reason.
BOX_MISSES = {}


def box_lines(path, kind):
    """The boxes of one kind in a .boxes file, each [NAME, x, y, width, height]."""
    return [line.split()[1:] for line in open(path).read().splitlines() if line.startswith(kind + ' ')]


def main():
    cases, standin = sys.argv[1], sys.argv[2]
    keep = sys.argv[sys.argv.index('--keep') + 1] if '--keep' in sys.argv[3:] else None
    failed = []
    met = total = 0
    boxes_met = boxes_total = 0
    with tempfile.TemporaryDirectory() as scratch:
        for name in sorted(f[:-5] for f in os.listdir(cases) if f.endswith('.html')):
            doc = open(os.path.join(cases, name + '.html')).read()
            width, height = size_of(doc)
            steps = inputs_of(doc)
            page = os.path.join(scratch, name + '.html')
            script = WIDGET_SCRIPT
            with open(page, 'w') as f:
                f.write(doc.replace('</body>', script + '</body>') if '</body>' in doc else doc + script)
            ours = os.path.join(scratch, name + '.png')
            command = [standin, 'widget-png', '--html', page, '--out', ours, '--width', str(width), '--height',
                       str(height), '--boxes']
            for step in steps:
                command += ['--input', step]
            run = subprocess.run(command, capture_output=True, text=True, timeout=240)
            if run.returncode != 0:
                failed.append('%s: standin failed: %s' % (name, run.stderr.strip()[-400:]))
                continue
            for n in range(len(steps) + 1):
                picture = '%s-%d' % (name, n)
                mine = ours if n == 0 else os.path.join(scratch, '%s-%d.png' % (name, n))
                s = share(mine, os.path.join(cases, picture + '.png'))
                total += 1
                meets = s >= GOAL
                met += meets
                print('%-12s %s %7.3f %% of pixels within 2 levels%s' % (
                    picture, steps[n - 1].ljust(18) if n else 'before'.ljust(18), 100 * s,
                    '' if meets else ' (listed)' if picture in MISSES else ' MISSES THE GOAL'))
                if not meets and picture not in MISSES:
                    failed.append('%s: %.3f %% of pixels within 2 levels' % (picture, 100 * s))
                if meets and picture in MISSES:
                    failed.append('%s meets the goal now: take it off MISSES' % picture)
                if keep:
                    shutil.copy(mine, os.path.join(keep, picture + '.png'))
                theirs_boxes = os.path.join(cases, picture + '.boxes')
                if not os.path.exists(theirs_boxes):
                    failed.append('%s: no boxes from the reference browser' % picture)
                    continue
                mine_boxes = mine[:-4] + '.boxes'
                for kind in ('box', 'offset'):
                    want = box_lines(theirs_boxes, kind)
                    for (ok, got), wanted in zip(boxes_agree(want, box_lines(mine_boxes, kind)), want):
                        key = '%s %s %s' % (picture, kind, wanted[0])
                        boxes_total += 1
                        boxes_met += ok
                        if not ok:
                            print('  %s: browser %s, ours %s%s' % (key, ' '.join(wanted[1:]), ' '.join(got or ['none']),
                                                                  ' (listed)' if key in BOX_MISSES else ''))
                        if not ok and key not in BOX_MISSES:
                            failed.append('%s misses the box goal' % key)
                        if ok and key in BOX_MISSES:
                            failed.append('%s meets the box goal now: take it off BOX_MISSES' % key)
                if keep:
                    shutil.copy(mine_boxes, os.path.join(keep, picture + '.boxes'))
    print('%d of %d pictures meet the goal' % (met, total))
    print('%d of %d boxes within 1 px' % (boxes_met, boxes_total))
    for line in failed:
        print('FAILED: ' + line)
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
