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
"""
import os
import shutil
import subprocess
import sys
import tempfile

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


def main():
    cases, standin = sys.argv[1], sys.argv[2]
    keep = sys.argv[sys.argv.index('--keep') + 1] if '--keep' in sys.argv[3:] else None
    failed = []
    met = total = 0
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
                       str(height)]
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
    print('%d of %d pictures meet the goal' % (met, total))
    for line in failed:
        print('FAILED: ' + line)
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
