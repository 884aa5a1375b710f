// 200 x 100
var g = ctx.createRadialGradient(80, 40, 5, 100, 50, 60);
g.addColorStop(0, '#fff');
g.addColorStop(0.4, '#6af');
g.addColorStop(1, '#024');
ctx.fillStyle = g;
ctx.beginPath();
ctx.arc(100, 50, 48, 0, 2 * Math.PI);
ctx.fill();
