// 200 x 100
var p = new Path2D('M0 0 L60 0 L30 50 Z');
ctx.translate(70, 20);
ctx.clip(p);
ctx.setTransform(1, 0, 0, 1, 0, 0);
ctx.fillStyle = 'purple';
ctx.fillRect(0, 0, 200, 100);
