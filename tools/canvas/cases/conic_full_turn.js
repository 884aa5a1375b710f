// 200 x 100
var g = ctx.createConicGradient(0, 100, 50);
g.addColorStop(0, 'red');
g.addColorStop(0.5, 'blue');
g.addColorStop(1, 'red');
ctx.fillStyle = g;
ctx.fillRect(0, 0, 200, 100);
