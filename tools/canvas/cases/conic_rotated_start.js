// 200 x 100
var g = ctx.createConicGradient(Math.PI / 3, 100, 50);
g.addColorStop(0, 'yellow');
g.addColorStop(0.25, 'green');
g.addColorStop(1, 'black');
ctx.fillStyle = g;
ctx.beginPath();
ctx.arc(100, 50, 45, 0, 2 * Math.PI);
ctx.fill();
