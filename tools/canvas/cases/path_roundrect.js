// 200 x 100
ctx.fillStyle = 'seagreen';
ctx.beginPath();
ctx.roundRect(10, 10, 80, 80, 20);
ctx.roundRect(110, 10, 80, 80, [5, 15, 25, 35]);
ctx.fill();
