// 200 x 100
var g = ctx.createLinearGradient(20, 10, 180, 90);
g.addColorStop(0, '#ff0');
g.addColorStop(0.5, '#0a0');
g.addColorStop(1, '#00f');
ctx.fillStyle = g;
ctx.fillRect(0, 0, 200, 100);
