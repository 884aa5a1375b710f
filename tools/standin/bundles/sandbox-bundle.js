/* widget-sandbox version=0.6.5 protocol=1 profile=1 sdk=1 */
// The messenger stand-in's sandbox bundle: a small widget runtime over the engine's host
// calls, written for the stand-in only. It keeps what the engine relies on: a global
// `__kwDispatch(name, payload)` that answers every event, the document's inline scripts
// handed out one by one on "nextScript", and one-shot host timers under ids of its own.
// A page script sees `console`, `setTimeout`/`setInterval` and their clears,
// `queueMicrotask`, and `widget`: `on(name, handler)`, `config()`, `storage.local` and
// `storage.session` (`getItem`, `setItem`, `removeItem`, committed at the end of the task),
// `diag(name, text)`, `ops(list)` (or `opsText(json)`, the list as its JSON text), `listen(types)`,
// `requestFrame()` (a "frame" event follows), `query(object)` (the renderer's answer as its text) and
// `now()`; the bridge: `ready()`, `openLink(url)`, `copyText(text)`, `haptic(kind, style)`,
// `request(data)` and `wallet(method, params, data)` (promises of the answer) and
// `bridge(method, args)` as it is; and a small `document`: `body`, `createElement`,
// `createTextNode`, and on nodes `appendChild`, `insertBefore`, `removeChild`, `remove`,
// `setAttribute`, `getAttribute`, `removeAttribute`, `textContent`, `data` (texts),
// `style.setProperty`/`removeProperty` and `classList` (`add`, `remove`, `toggle`, `contains`).
// Its changes leave as one "ops" batch of the renderer's commands when the task ends. The
// engine's timer bound is left to the engine (it refuses timers past maxTimers).
(function (g) {
  'use strict';
  var host = g.__host;
  var config = null;
  var scripts = [];
  var scriptAt = 0;
  var handlers = {};
  var timers = {};
  var lastTimer = 0;
  var storage = { local: {}, session: {} };
  var dirty = { local: false, session: false };
  var microtasks = [];

  function text(value) {
    try {
      return typeof value === 'string' ? value : JSON.stringify(value) || String(value);
    } catch (e) {
      return String(value);
    }
  }

  function say(level, args) {
    var parts = [];
    for (var i = 0; i < args.length; i++) parts.push(text(args[i]));
    host('log', level + ':' + parts.join(' '));
  }

  function emit(name, value) {
    var list = handlers[name];
    if (!list) return;
    for (var i = 0; i < list.length; i++) list[i](value);
  }

  // The attribute `name` of one start tag, or null.
  function attribute(tag, name) {
    var at = tag.indexOf(' ' + name + '=');
    if (at < 0) return null;
    var rest = tag.slice(at + name.length + 2);
    var quote = rest.charAt(0);
    if (quote === '"' || quote === "'") return rest.slice(1, rest.indexOf(quote, 1));
    var end = 0;
    while (end < rest.length && ' >'.indexOf(rest.charAt(end)) < 0) end++;
    return rest.slice(0, end);
  }

  // The document's script elements in order: inline code, or the source they name.
  function scriptsOf(html) {
    var found = [];
    var at = 0;
    for (;;) {
      var open = html.indexOf('<script', at);
      if (open < 0) break;
      var close = html.indexOf('>', open);
      if (close < 0) break;
      var tag = html.slice(open, close + 1);
      var end = html.indexOf('</script>', close);
      if (end < 0) end = html.length;
      var entry = { id: found.length + 1 };
      var src = attribute(tag, 'src');
      if (src !== null) entry.src = src;
      else entry.code = html.slice(close + 1, end);
      if (attribute(tag, 'type') === 'module') entry.type = 'module';
      found.push(entry);
      at = end + 9;
    }
    return found;
  }

  function commit() {
    var change = {};
    var any = false;
    ['local', 'session'].forEach(function (area) {
      if (dirty[area]) {
        change[area] = storage[area];
        dirty[area] = false;
        any = true;
      }
    });
    if (any) host('storage', JSON.stringify(change));
  }

  function area(name) {
    return {
      getItem: function (key) {
        return Object.prototype.hasOwnProperty.call(storage[name], key) ? storage[name][key] : null;
      },
      setItem: function (key, value) {
        storage[name][String(key)] = String(value);
        dirty[name] = true;
      },
      removeItem: function (key) {
        delete storage[name][String(key)];
        dirty[name] = true;
      },
    };
  }

  function arm(callback, delay, repeat, args) {
    var id = ++lastTimer;
    var ms = Number(delay) || 0;
    timers[id] = { callback: callback, ms: ms, repeat: repeat, args: args };
    host('timer', JSON.stringify([id, ms]));
    return id;
  }

  function clear(id) {
    if (timers[id]) {
      delete timers[id];
      host('clearTimer', String(id));
    }
  }

  function fire(id) {
    var timer = timers[id];
    if (!timer) return;
    if (timer.repeat) host('timer', JSON.stringify([id, timer.ms]));
    else delete timers[id];
    timer.callback.apply(undefined, timer.args);
  }

  function json(payload) {
    try {
      return JSON.parse(payload);
    } catch (e) {
      return payload;
    }
  }

  // The small DOM: every node has a number (1 is the body), every change queues one
  // command, and the queue goes out as a batch at the end of the task.
  var queue = [];
  var lastNode = 1;
  var bodyAdopted = false;

  function push(op) {
    if (!bodyAdopted) {
      bodyAdopted = true;
      queue.push({ op: 'el', id: 1, adopt: 'body' });
    }
    queue.push(op);
  }

  function flushOps() {
    if (!queue.length) return;
    var batch = queue;
    queue = [];
    host('ops', JSON.stringify(batch));
  }

  function detach(child) {
    var list = child.parentNode.childNodes;
    list.splice(list.indexOf(child), 1);
    child.parentNode = null;
  }

  function DomNode(id, tag) {
    this.id = id;
    this.tagName = tag;
    this.childNodes = [];
    this.parentNode = null;
    this.attributes = {};
    this.text = '';
    var node = this;
    this.style = {
      setProperty: function (name, value) { push({ op: 'style', id: node.id, name: String(name), value: String(value) }); },
      removeProperty: function (name) { push({ op: 'style', id: node.id, name: String(name), value: '' }); },
    };
    this.classList = {
      contains: function (name) { return classes(node).indexOf(name) >= 0; },
      add: function (name) { if (!this.contains(name)) node.setAttribute('class', classes(node).concat([name]).join(' ')); },
      remove: function (name) {
        if (this.contains(name)) node.setAttribute('class', classes(node).filter(function (c) { return c !== name; }).join(' '));
      },
      toggle: function (name) {
        if (this.contains(name)) this.remove(name);
        else this.add(name);
        return this.contains(name);
      },
    };
  }

  function classes(node) {
    var value = node.attributes['class'] || '';
    return value.split(' ').filter(function (c) { return c.length > 0; });
  }

  DomNode.prototype.insertBefore = function (child, before) {
    if (child.parentNode) detach(child);
    var at = before ? this.childNodes.indexOf(before) : -1;
    if (at < 0) this.childNodes.push(child);
    else this.childNodes.splice(at, 0, child);
    child.parentNode = this;
    var op = { op: 'ins', id: child.id, parent: this.id };
    if (at >= 0) op.before = before.id;
    push(op);
    return child;
  };
  DomNode.prototype.appendChild = function (child) { return this.insertBefore(child, null); };
  DomNode.prototype.removeChild = function (child) {
    detach(child);
    push({ op: 'rm', id: child.id });
    return child;
  };
  DomNode.prototype.remove = function () { if (this.parentNode) this.parentNode.removeChild(this); };
  DomNode.prototype.setAttribute = function (name, value) {
    this.attributes[String(name)] = String(value);
    push({ op: 'attr', id: this.id, name: String(name), value: String(value) });
  };
  DomNode.prototype.getAttribute = function (name) {
    return Object.prototype.hasOwnProperty.call(this.attributes, name) ? this.attributes[name] : null;
  };
  DomNode.prototype.removeAttribute = function (name) {
    delete this.attributes[name];
    push({ op: 'rattr', id: this.id, name: String(name) });
  };
  Object.defineProperty(DomNode.prototype, 'data', {
    get: function () { return this.text; },
    set: function (value) {
      this.text = String(value);
      push({ op: 'data', id: this.id, data: this.text });
    },
  });
  Object.defineProperty(DomNode.prototype, 'textContent', {
    get: function () {
      if (this.tagName === '#text') return this.text;
      return this.childNodes.map(function (c) { return c.textContent; }).join('');
    },
    set: function (value) {
      if (this.tagName === '#text') {
        this.data = value;
        return;
      }
      while (this.childNodes.length) this.removeChild(this.childNodes[0]);
      if (String(value).length) this.appendChild(g.document.createTextNode(value));
    },
  });

  g.document = {
    body: new DomNode(1, 'body'),
    createElement: function (tag) {
      var node = new DomNode(++lastNode, String(tag).toLowerCase());
      push({ op: 'el', id: node.id, tag: node.tagName });
      return node;
    },
    createTextNode: function (text) {
      var node = new DomNode(++lastNode, '#text');
      node.text = String(text);
      push({ op: 'text', id: node.id, data: node.text });
      return node;
    },
  };

  g.console = {
    log: function () { say('info', arguments); },
    info: function () { say('info', arguments); },
    warn: function () { say('warn', arguments); },
    error: function () { say('error', arguments); },
  };
  g.setTimeout = function (callback, delay) { return arm(callback, delay, false, [].slice.call(arguments, 2)); };
  g.setInterval = function (callback, delay) { return arm(callback, delay, true, [].slice.call(arguments, 2)); };
  g.clearTimeout = clear;
  g.clearInterval = clear;
  g.queueMicrotask = function (callback) { microtasks.push(callback); };
  g.widget = {
    on: function (name, handler) { (handlers[name] = handlers[name] || []).push(handler); },
    config: function () { return config; },
    storage: { local: area('local'), session: area('session') },
    diag: function (name, detail) { host('diag', String(name) + ':' + text(detail)); },
    ops: function (list) { host('ops', JSON.stringify(list)); },
    opsText: function (json) { host('ops', String(json)); },
    listen: function (types) { host('listen', JSON.stringify(types)); },
    requestFrame: function () { host('raf', ''); },
    query: function (question) { return host('query', JSON.stringify(question)); },
    now: function () { return host('now', ''); },
  };

  // The bridge: calls go out as ["method", [arguments]]; requests and wallet calls take ids of
  // their own and settle when the engine's "bridge" answer with that id comes back.
  var calls = {};
  var lastCall = 0;
  function bridge(method, args) { host('bridge', JSON.stringify([method, args || []])); }
  function ask(method, args) {
    var id = ++lastCall;
    return new Promise(function (resolve, reject) {
      calls[id] = { resolve: resolve, reject: reject };
      bridge(method, [id].concat(args));
    });
  }
  function answered(answer) {
    var call = calls[answer.id];
    if (!call) return;
    delete calls[answer.id];
    if ('result' in answer) call.resolve(answer.result);
    else call.reject(answer.reason ? answer.error + ' (' + answer.reason + ')' : answer.error);
  }
  g.widget.bridge = bridge;
  g.widget.ready = function () { bridge('ready', []); };
  g.widget.openLink = function (url) { bridge('openLink', [url]); };
  g.widget.copyText = function (text) { bridge('copyText', [text]); };
  g.widget.haptic = function (kind, style) { bridge('haptic', style === undefined ? [kind] : [kind, style]); };
  g.widget.request = function (data) { return ask('request', [data]); };
  g.widget.wallet = function (method, params, data) { return ask('wallet', [method, params, data]); };

  g.__kwDispatch = function (name, payload) {
    switch (name) {
    case 'boot': {
      var boot = JSON.parse(payload);
      config = boot.config;
      storage.local = (config.storage && config.storage.local) || {};
      storage.session = (config.storage && config.storage.session) || {};
      scripts = scriptsOf(boot.html);
      return '';
    }
    case 'nextScript':
      return scriptAt < scripts.length ? JSON.stringify(scripts[scriptAt++]) : '';
    case 'scriptDone':
      return '';
    case 'endTick': {
      var queued = microtasks;
      microtasks = [];
      for (var i = 0; i < queued.length; i++) queued[i]();
      commit();
      flushOps();
      return microtasks.length ? '1' : '';
    }
    case 'loaded':
      emit('load');
      return '';
    case 'timer':
      fire(Number(payload));
      return '';
    case 'frame':
      emit('frame', Number(payload));
      return '';
    case 'bridge': {
      var message = json(payload);
      if (message && message.type === 'answer') answered(message);
      else emit('bridge', message);
      return '';
    }
    default:
      emit(name.indexOf('activation:') === 0 ? 'activation' : name, json(payload));
      return '';
    }
  };
})(globalThis);
