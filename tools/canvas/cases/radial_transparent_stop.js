// 200 x 100
ctx.fillStyle = 'black';
ctx.fillRect(0, 40, 200, 20);
var g = ctx.createRadialGradient(100, 50, 0, 100, 50, 50);
g.addColorStop(0, 'rgba(255, 0, 0, 1)');
g.addColorStop(1, 'rgba(255, 0, 0, 0)');
ctx.fillStyle = g;
ctx.fillRect(0, 0, 200, 100);
