// 200 x 100
var g = ctx.createLinearGradient(80, 0, 120, 0);
g.addColorStop(0, 'black');
g.addColorStop(1, 'white');
ctx.fillStyle = g;
ctx.fillRect(0, 0, 200, 100);
