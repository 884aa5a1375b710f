// 200 x 100
ctx.fillStyle = 'green';
ctx.save();
ctx.translate(100, 50);
ctx.rotate(0.5);
ctx.fillStyle = 'red';
ctx.fillRect(-20, -20, 40, 40);
ctx.restore();
ctx.fillRect(10, 10, 30, 30);
