// 200 x 100
var g = ctx.createRadialGradient(100, 50, 20, 100, 50, 45);
g.addColorStop(0, 'red');
g.addColorStop(1, 'yellow');
ctx.fillStyle = g;
ctx.fillRect(0, 0, 200, 100);
