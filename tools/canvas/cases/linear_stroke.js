// 200 x 100
var g = ctx.createLinearGradient(10, 0, 190, 0);
g.addColorStop(0, 'orange');
g.addColorStop(1, 'purple');
ctx.strokeStyle = g;
ctx.lineWidth = 14;
ctx.strokeRect(20, 20, 160, 60);
