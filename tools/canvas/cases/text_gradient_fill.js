// 200 x 100
ctx.font = '24px FixedTest';
var g = ctx.createLinearGradient(10, 0, 190, 0);
g.addColorStop(0, 'red');
g.addColorStop(1, 'blue');
ctx.fillStyle = g;
ctx.fillText('gradient', 4, 60);
