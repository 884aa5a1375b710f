/* widget-sandbox version=0.6.5 protocol=1 profile=1 sdk=1 */
// The messenger stand-in's sandbox bundle: a small widget runtime over the engine's host
// calls, written for the stand-in only. It keeps what the engine relies on: a global
// `__kwDispatch(name, payload)` that answers every event, the document's inline scripts
// handed out one by one on "nextScript", and one-shot host timers under ids of its own.
// A page script sees `console`, `setTimeout`/`setInterval` and their clears,
// `queueMicrotask`, and `widget`: `on(name, handler)`, `config()`, `storage.local` and
// `storage.session` (`getItem`, `setItem`, `removeItem`, committed at the end of the task),
// `diag(name, text)`, `ops(list)` (or `opsText(json)`, the list as its JSON text), `listen(types)`, `requestFrame()` (a "frame" event
// follows), `query(object)` (the renderer's answer as its text) and `now()`. The engine's timer bound is left to the
// engine (it refuses timers past maxTimers).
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
    default:
      emit(name.indexOf('activation:') === 0 ? 'activation' : name, json(payload));
      return '';
    }
  };
})(globalThis);
