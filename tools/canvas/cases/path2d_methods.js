// 200 x 100
ctx.fillStyle = 'darkgreen';
var p = new Path2D();
p.moveTo(20, 20);
p.lineTo(80, 20);
p.lineTo(50, 80);
p.closePath();
p.arc(140, 50, 30, 0, 2 * Math.PI);
ctx.fill(p);
