#!/usr/bin/python3
"""Expected pictures after inputs from a reference browser (Debian's chromium-headless-shell),
at a device pixel ratio of 1, for the sample widgets of input_cases/.

  input_reference.py CASES_DIR [NAME...]   writes NAME-0.png, NAME-1.png ... beside NAME.html,
                                           and NAME-0.boxes, NAME-1.boxes ...

A case's first line is <!-- width W height H -->, the viewport; its second
<!-- inputs: STEP | STEP ... -->, each STEP "hover X Y" (the mouse moves there) or
"click X Y" (the mouse moves there, presses and lets go of its primary button). NAME-0.png
is the picture before the first input, NAME-N.png the one after the Nth; NAME-N.boxes holds
the element boxes then: `box NAME x y w h` an element (getBoundingClientRect(), to 1/64 px)
and, for an HTML element, `offset NAME left top width height` (its offset members), the
elements and their names those of the page as loaded. A click on an
element with an id toggles its class "on" (BROWSER_SCRIPT here, WIDGET_SCRIPT of
input_compare.py in the widget). The browser is driven over its DevTools pipe. Never run by
./dev test: the pictures are checked in, input_compare.py reads them.
"""
import base64
import json
import os
import re
import subprocess
import sys
import tempfile
import time

from compare import size_of

BROWSER = 'chromium-headless-shell'

BROWSER_SCRIPT = ('<script>document.addEventListener("click",function(e){'
                  'if(e.target.id)e.target.classList.toggle("on")})</script>')


def inputs_of(doc):
    m = re.search(r'<!-- inputs: (.*?) -->', doc)
    return [s.strip() for s in m.group(1).split('|')] if m else []


class Pipe:
    """The browser's DevTools pipe: JSON messages ended by a NUL byte."""

    def __init__(self, size):
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()
        # The pipe is the browser's descriptors 3 (its input) and 4 (its output).
        self.process = subprocess.Popen(
            ['sh', '-c', 'exec "$0" "$@" 3<&%d 4>&%d' % (to_browser_r, from_browser_w), BROWSER, '--headless', '--no-sandbox', '--disable-gpu', '--hide-scrollbars',
             '--force-device-scale-factor=1', '--window-size=%d,%d' % size, '--remote-debugging-pipe',
             'about:blank'],
            pass_fds=(to_browser_r, from_browser_w), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.buffer = b''
        self.next_id = 0
        self.session = None

    def call(self, method, **params):
        self.next_id += 1
        message = {'id': self.next_id, 'method': method, 'params': params}
        if self.session:
            message['sessionId'] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b'\0')
        while True:
            while b'\0' not in self.buffer:
                chunk = os.read(self.from_browser, 1 << 16)
                if not chunk:
                    raise RuntimeError('the browser closed its pipe')
                self.buffer += chunk
            text, self.buffer = self.buffer.split(b'\0', 1)
            answer = json.loads(text)
            if answer.get('id') == self.next_id:
                if 'error' in answer:
                    raise RuntimeError('%s: %s' % (method, answer['error']))
                return answer.get('result', {})

    def close(self):
        self.process.kill()
        self.process.wait()


def settle(pipe):
    pipe.call('Runtime.evaluate', awaitPromise=True, expression=(
        'document.fonts.ready.then(()=>new Promise(r=>requestAnimationFrame(()=>requestAnimationFrame(r))))'))
    time.sleep(0.2)


def shot(pipe, path):
    data = pipe.call('Page.captureScreenshot', format='png')['data']
    with open(path, 'wb') as out:
        out.write(base64.b64decode(data))


# Every element outside head but script and style elements, in document order, named as
# reference.py names them when the page has loaded (tag, "#id", ".class" each, as written);
# after each input the same elements in the same order, their names kept.
BOXES_SCRIPT = r"""(function(){
  var f=function(v){return (Math.round(v*64)/64).toString();};
  if(!window.__boxes){window.__boxes=[];
    var all=document.querySelectorAll('*');
    for(var i=0;i<all.length;i++){var e=all[i];
      if(e.tagName=='HEAD'||e.closest('head')||e.tagName=='SCRIPT'||e.tagName=='STYLE')continue;
      var name=e.tagName.toLowerCase()+(e.id?'#'+e.id:'')+(e.getAttribute('class')?'.'+e.getAttribute('class').split(/\s+/).join('.'):'');
      window.__boxes.push([e,name]);}}
  var out=[];
  for(var i=0;i<window.__boxes.length;i++){var e=window.__boxes[i][0],name=window.__boxes[i][1];
    var r=e.getBoundingClientRect();
    out.push('box '+name+' '+f(r.x)+' '+f(r.y)+' '+f(r.width)+' '+f(r.height));
    if(e instanceof HTMLElement)out.push('offset '+name+' '+e.offsetLeft+' '+e.offsetTop+' '+e.offsetWidth+' '+e.offsetHeight);}
  return out.join('\n');})()"""


def boxes(pipe, path):
    text = pipe.call('Runtime.evaluate', expression=BOXES_SCRIPT, returnByValue=True)['result']['value']
    with open(path, 'w') as out:
        out.write(text + '\n')


def run_case(cases, name):
    doc = open(os.path.join(cases, name + '.html')).read()
    size = size_of(doc)
    with tempfile.NamedTemporaryFile('w', suffix='.html', delete=False) as f:
        f.write(doc + BROWSER_SCRIPT)
        page = f.name
    pipe = Pipe(size)
    try:
        targets = pipe.call('Target.getTargets')['targetInfos']
        target = next(t['targetId'] for t in targets if t['type'] == 'page')
        pipe.session = pipe.call('Target.attachToTarget', targetId=target, flatten=True)['sessionId']
        pipe.call('Emulation.setDeviceMetricsOverride', width=size[0], height=size[1], deviceScaleFactor=1,
                  mobile=False)
        pipe.call('Page.enable')
        pipe.call('Page.navigate', url='file://' + page)
        for _ in range(100):
            state = pipe.call('Runtime.evaluate', expression='document.readyState')['result'].get('value')
            if state == 'complete':
                break
            time.sleep(0.05)
        settle(pipe)
        shot(pipe, os.path.join(cases, name + '-0.png'))
        boxes(pipe, os.path.join(cases, name + '-0.boxes'))
        for n, step in enumerate(inputs_of(doc), 1):
            verb, x, y = step.split()
            x, y = float(x), float(y)
            pipe.call('Input.dispatchMouseEvent', type='mouseMoved', x=x, y=y)
            if verb == 'click':
                for kind in ('mousePressed', 'mouseReleased'):
                    pipe.call('Input.dispatchMouseEvent', type=kind, x=x, y=y, button='left', clickCount=1)
            settle(pipe)
            shot(pipe, os.path.join(cases, '%s-%d.png' % (name, n)))
            boxes(pipe, os.path.join(cases, '%s-%d.boxes' % (name, n)))
    finally:
        pipe.close()
        os.unlink(page)


def main():
    cases = sys.argv[1]
    only = set(sys.argv[2:])
    for name in sorted(f[:-5] for f in os.listdir(cases) if f.endswith('.html')):
        if not only or name in only:
            # The browser now and then closes its pipe while it starts: a second try.
            for attempt in range(3):
                try:
                    run_case(cases, name)
                    break
                except RuntimeError as error:
                    print('%s: %s' % (name, error), file=sys.stderr)


if __name__ == '__main__':
    main()
