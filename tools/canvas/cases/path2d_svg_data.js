// 200 x 100
ctx.fillStyle = '#c36';
var p = new Path2D('M 20 80 L 60 20 L 100 80 Z M 120 20 h 60 v 60 h -60 z');
ctx.fill(p);
