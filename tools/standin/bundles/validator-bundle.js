/* widget-sandbox version=0.6.5 protocol=1 profile=1 sdk=1 */
// The messenger stand-in's validator bundle: `__kwValidator` with the methods the
// validator wrapper calls. Each document operation is an object whose "op" names it; the
// validator lets through the operations it knows and reports the others with __diag.
var __kwValidator = (function () {
  // The shadow document's commands, and the older names of the stand-in's first widgets.
  var known = ['el', 'text', 'comment', 'attr', 'rattr', 'style', 'css', 'data', 'ins', 'rm', 'prop', 'call',
    'canvas', 'create', 'remove', 'append'];
  // What a widget may ask for; the renderer's own filter decides what it then sends.
  var events = ['click', 'dblclick', 'contextmenu', 'pointerdown', 'pointerup', 'pointermove', 'pointercancel',
    'pointerover', 'pointerout', 'pointerenter', 'pointerleave', 'mousedown', 'mouseup', 'mousemove', 'mouseover',
    'mouseout', 'mouseenter', 'mouseleave', 'keydown', 'keyup', 'input', 'change', 'focus', 'blur', 'scroll',
    'wheel', 'touchstart', 'touchmove', 'touchend'];
  var nodes = 0;
  var policy = 'compat';
  var theme = 'light';
  return {
    create: function (scheme) { theme = scheme; },
    setPolicy: function (p) { policy = p; return ''; },
    setTheme: function (t) { theme = t; return '[]'; },
    markLoaded: function () { __diag('validator', 'the widget loaded under the ' + policy + ' policy'); },
    processOps: function (j) {
      var ops = JSON.parse(j);
      if (!Array.isArray(ops)) return '[]';
      var kept = ops.filter(function (op) {
        var ok = op && known.indexOf(op.op) >= 0;
        if (!ok) __diag('op-refused', JSON.stringify(op));
        else if (op.op === 'create') nodes += 1;
        else if (op.op === 'remove') nodes = Math.max(0, nodes - 1);
        return ok;
      });
      return JSON.stringify(kept);
    },
    validateQuery: function (j) {
      var query = JSON.parse(j);
      return query && typeof query === 'object' ? JSON.stringify(query) : '';
    },
    validateListen: function (j) {
      var types = JSON.parse(j);
      return JSON.stringify(Array.isArray(types) ? types.filter(function (t) { return events.indexOf(t) >= 0; }) : []);
    },
    validatePreventDefault: function (j) { return j; },
    validateAnim: function (j) { return j; },
    rewriteMediaQuery: function (q) { return q; },
    nodeCount: function () { return nodes; },
  };
})();
