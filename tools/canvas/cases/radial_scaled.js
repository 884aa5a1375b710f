// 200 x 100
var g = ctx.createRadialGradient(0, 0, 0, 0, 0, 40);
g.addColorStop(0, 'green');
g.addColorStop(1, 'white');
ctx.translate(100, 50);
ctx.scale(2, 1);
ctx.fillStyle = g;
ctx.fillRect(-50, -50, 100, 100);
