// 200 x 100
var g = ctx.createLinearGradient(0, 0, 0, 100);
g.addColorStop(0, 'navy');
g.addColorStop(0.5, 'navy');
g.addColorStop(0.5, 'gold');
g.addColorStop(1, 'gold');
ctx.fillStyle = g;
ctx.beginPath();
ctx.arc(100, 50, 45, 0, 2 * Math.PI);
ctx.fill();
