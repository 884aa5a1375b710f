// 200 x 100
var g = ctx.createLinearGradient(0, 0, 50, 0);
g.addColorStop(0, 'red');
g.addColorStop(1, 'green');
ctx.translate(60, 10);
ctx.rotate(Math.PI / 4);
ctx.fillStyle = g;
ctx.fillRect(0, 0, 60, 60);
