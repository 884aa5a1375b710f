// 200 x 100
ctx.fillStyle = '#36c';
var p = new Path2D('M10 50 C 40 0, 80 0, 100 50 S 160 100, 190 50 Q 100 120 10 50');
ctx.fill(p);
