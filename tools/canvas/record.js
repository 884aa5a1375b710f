// A recording 2D canvas for the reference browser: `recordCanvas(canvas)` gives a context
// that draws on the real canvas and also writes every call as the widget's canvas command
// stream would carry it, so that one drawing script gives both the stream that canvas-run
// executes and the browser's picture of it.
//
//   var recorded = recordCanvas(document.getElementById('c'));
//   recorded.ctx.fillRect(0, 0, 10, 10);   // draws, and records ["c","fillRect",0,0,10,10]
//   JSON.stringify(recorded.stream);
//
// Records: ["r", w, h] first (the canvas's size), ["c", method, args...] for calls,
// ["s", property, value] for assignments, ["g", id, kind, params...] and ["gs", id, offset,
// colour] for gradients, ["pn", id, data] and ["pc", id, method, args...] for Path2D
// objects (the global Path2D is replaced by a recording one). Gradients and paths travel
// as {"g": id} and {"p": id}, image data as {"b64": base64 of its bytes, "w", "h"}.
// Calls that only ask (measureText, getImageData, isPointInPath, ...) are not recorded.
(function (global) {
  var RealPath2D = global.Path2D;
  var stream = null;
  var nextGradient = 1;
  var nextPath = 1;
  var asking = {
    measureText: 1, getImageData: 1, createImageData: 1, isPointInPath: 1, isPointInStroke: 1,
    getTransform: 1, getLineDash: 1, getContextAttributes: 1, createPattern: 1
  };

  function base64(bytes) {
    var text = '';
    for (var i = 0; i < bytes.length; i += 8192) {
      text += String.fromCharCode.apply(null, Array.prototype.slice.call(bytes, i, i + 8192));
    }
    return btoa(text);
  }

  function forStream(v) {
    if (v && v.__recordedGradient) return { g: v.__id };
    if (v && v.__recordedPath) return { p: v.__id };
    if (typeof ImageData !== 'undefined' && v instanceof ImageData) {
      return { b64: base64(v.data), w: v.width, h: v.height };
    }
    if (Array.isArray(v)) return v.slice();
    return v;
  }

  function forReal(v) {
    return v && (v.__recordedGradient || v.__recordedPath) ? v.__real : v;
  }

  function record(entry) {
    if (stream) stream.push(entry);
  }

  function gradient(real, kind, params) {
    var id = nextGradient++;
    record(['g', id, kind].concat(params));
    return {
      __recordedGradient: true,
      __id: id,
      __real: real,
      addColorStop: function (offset, colour) {
        record(['gs', id, offset, colour]);
        real.addColorStop(offset, colour);
      }
    };
  }

  function RecordedPath(source) {
    this.__recordedPath = true;
    this.__id = nextPath++;
    if (source && source.__recordedPath) {
      this.__real = new RealPath2D(source.__real);
      record(['pn', this.__id]);
      record(['pc', this.__id, 'addPath', { p: source.__id }]);
    } else if (typeof source === 'string') {
      this.__real = new RealPath2D(source);
      record(['pn', this.__id, source]);
    } else {
      this.__real = new RealPath2D();
      record(['pn', this.__id]);
    }
  }
  ['addPath', 'arc', 'arcTo', 'bezierCurveTo', 'closePath', 'ellipse', 'lineTo', 'moveTo',
    'quadraticCurveTo', 'rect', 'roundRect'].forEach(function (name) {
    RecordedPath.prototype[name] = function () {
      var args = Array.prototype.slice.call(arguments);
      record(['pc', this.__id, name].concat(args.map(forStream)));
      return this.__real[name].apply(this.__real, args.map(forReal));
    };
  });

  global.recordCanvas = function (canvas) {
    var real = canvas.getContext('2d');
    stream = [['r', canvas.width, canvas.height]];
    global.Path2D = RecordedPath;
    var made = {
      createLinearGradient: function (x0, y0, x1, y1) {
        return gradient(real.createLinearGradient(x0, y0, x1, y1), 'linear', [x0, y0, x1, y1]);
      },
      createRadialGradient: function (x0, y0, r0, x1, y1, r1) {
        return gradient(real.createRadialGradient(x0, y0, r0, x1, y1, r1), 'radial', [x0, y0, r0, x1, y1, r1]);
      },
      createConicGradient: function (angle, x, y) {
        return gradient(real.createConicGradient(angle, x, y), 'conic', [angle, x, y]);
      }
    };
    var ctx = new Proxy({}, {
      get: function (target, name) {
        if (made.hasOwnProperty(name)) return made[name];
        var value = real[name];
        if (typeof value !== 'function') return value;
        return function () {
          var args = Array.prototype.slice.call(arguments);
          if (!asking.hasOwnProperty(name)) record(['c', name].concat(args.map(forStream)));
          return value.apply(real, args.map(forReal));
        };
      },
      set: function (target, name, value) {
        record(['s', name, forStream(value)]);
        real[name] = forReal(value);
        return true;
      }
    });
    return { ctx: ctx, stream: stream };
  };
})(this);
