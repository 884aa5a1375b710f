// 200 x 100
ctx.strokeStyle = 'brown';
ctx.lineWidth = 4;
var p = new Path2D('M0 0 L40 0 L40 30 Z');
ctx.translate(30, 20);
ctx.stroke(p);
ctx.translate(80, 0);
ctx.scale(1.5, 1.5);
ctx.stroke(p);
