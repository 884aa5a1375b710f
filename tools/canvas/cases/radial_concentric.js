// 200 x 100
var g = ctx.createRadialGradient(100, 50, 0, 100, 50, 50);
g.addColorStop(0, 'white');
g.addColorStop(1, 'black');
ctx.fillStyle = g;
ctx.fillRect(0, 0, 200, 100);
