// 200 x 100
ctx.fillStyle = 'slateblue';
var a = new Path2D('M10 10 h40 v40 h-40 z');
var b = new Path2D();
b.addPath(a);
b.rect(120, 30, 50, 50);
ctx.fill(b);
