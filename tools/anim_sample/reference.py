#!/usr/bin/python3
"""Expected anim-sample output from a reference browser (Debian's chromium-headless-shell).

  reference.py CASES_DIR [NAME...]   writes NAME.reference beside NAME.html

Each case is NAME.html with NAME.options (anim-sample's options). The browser loads the
document, pauses every animation and transition and seeks each to the sample and step
times (animation time t - its start, the start being 0 for those of the first style and
the step's time for those a step makes), so that every value is exact to its time rather
than to a frame. Steps "set #ID NAME=VALUE" set the attribute; "anim JSON" becomes
Element.animate() with the entry's keyframes and timing, started at "startTime" or held at
"holdTime" (ms). Prints `at T #ID NAME=VALUE ...` lines as anim-sample does; events are not
produced. Never run by ./dev test: the results are checked in, compare.py reads them.
"""
import json
import os
import shlex
import subprocess
import sys
import tempfile

BROWSER = 'chromium-headless-shell'

SCRIPT = r"""<script>
(function () {
  var plan = %s;
  var born = new Map();
  var ids = Array.prototype.map.call(document.querySelectorAll('[id]'), function (e) { return e.id; });
  var out = [];
  function adopt(t) {
    document.getAnimations().forEach(function (a) {
      if (born.has(a)) return;
      born.set(a, t);
      // A CSS animation declared paused stays at its start.
      if (a.playState === 'paused') { a.currentTime = 0; a.__held = true; }
      a.pause();
    });
  }
  function seek(t) {
    document.getAnimations().forEach(function (a) {
      if (a.__held === undefined) a.currentTime = Math.max(0, (t - born.get(a)) * 1000 * a.playbackRate);
    });
  }
  function flush() { ids.forEach(function (id) { getComputedStyle(document.getElementById(id)).width; }); }
  function fmt(t) { return t.toFixed(3); }
  window.addEventListener('load', function () {
    flush();
    adopt(0);
    var done = plan.steps.map(function () { return false; });
    plan.times.forEach(function (t) {
      seek(t); flush();
      plan.steps.forEach(function (step, i) {
        if (done[i] || step.at > t) return;
        done[i] = true;
        if (step.kind === 'set') {
          document.getElementById(step.id).setAttribute(step.name, step.value);
          flush();
          adopt(t);
        } else {
          var e = step.entry;
          var target = document.getElementById(String(e.target).replace(/^#/, ''));
          var frames = e.keyframes.map(function (k) {
            var f = {};
            Object.keys(k.values).forEach(function (name) {
              f[name.replace(/-([a-z])/g, function (m, c) { return c.toUpperCase(); })] = k.values[name];
            });
            f.offset = k.offset; if (k.easing) f.easing = k.easing; return f;
          });
          var a = target.animate(frames, e.timing || {});
          if (e.playbackRate !== undefined) a.playbackRate = e.playbackRate;
          a.pause();
          if (e.holdTime !== undefined) { a.currentTime = e.holdTime; a.__held = true; born.set(a, t); }
          else born.set(a, (e.startTime || 0) / 1000);
        }
      });
      seek(t); flush();
      if (plan.samples.indexOf(t) < 0) return;
      ids.forEach(function (id) {
        var cs = getComputedStyle(document.getElementById(id));
        out.push('at ' + fmt(t) + ' #' + id + plan.computed.map(function (n) {
          return ' ' + n + '=' + cs.getPropertyValue(n);
        }).join(''));
      });
    });
    var pre = document.createElement('pre'); pre.id = '__out'; pre.textContent = out.join('\n');
    document.body.appendChild(pre);
  });
})();
</script>"""


def plan_of(options):
    words = shlex.split(options)
    samples, steps, computed = [], [], []
    i = 0
    while i < len(words):
        w = words[i]
        if w == '--at':
            samples.append(float(words[i + 1]))
        elif w == '--computed':
            computed += [n for n in words[i + 1].split(',') if n]
        elif w == '--step':
            at_word, at, rest = words[i + 1].split(' ', 2)
            verb, rest = rest.split(' ', 1)
            if verb == 'set':
                target, assignment = rest.split(' ', 1)
                name, value = assignment.split('=', 1)
                steps.append({'at': float(at), 'kind': 'set', 'id': target[1:], 'name': name, 'value': value})
            else:
                steps.append({'at': float(at), 'kind': 'anim', 'entry': json.loads(rest)})
        elif w == '--width':
            pass
        i += 2
    times = sorted(set(samples + [s['at'] for s in steps]))
    return {'samples': samples, 'steps': steps, 'computed': computed, 'times': times}


def run(page):
    with tempfile.NamedTemporaryFile('w', suffix='.html', delete=False) as f:
        f.write(page)
        name = f.name
    try:
        dom = subprocess.run([BROWSER, '--headless', '--no-sandbox', '--disable-gpu', '--window-size=360,600',
                              '--virtual-time-budget=5000', '--dump-dom', 'file://' + name],
                             capture_output=True, text=True, timeout=120).stdout
    finally:
        os.unlink(name)
    start = dom.find('<pre id="__out">')
    end = dom.find('</pre>', start)
    if start < 0 or end < 0:
        raise SystemExit('reference.py: the browser wrote no output')
    import html
    return html.unescape(dom[start + len('<pre id="__out">'):end])


def main():
    cases = sys.argv[1]
    names = sys.argv[2:] or sorted(n[:-5] for n in os.listdir(cases) if n.endswith('.html'))
    for name in names:
        with open(os.path.join(cases, name + '.html')) as f:
            doc = f.read()
        with open(os.path.join(cases, name + '.options')) as f:
            plan = plan_of(f.read())
        page = doc.replace('</body>', SCRIPT % json.dumps(plan) + '</body>') if '</body>' in doc else doc + SCRIPT % json.dumps(plan)
        text = run(page)
        with open(os.path.join(cases, name + '.reference'), 'w') as f:
            f.write(text + '\n')
        print('reference.py: wrote %s.reference' % name)


if __name__ == '__main__':
    main()
