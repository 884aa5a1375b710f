// 200 x 100
ctx.fillStyle = 'teal';
ctx.translate(100, 50);
ctx.rotate(Math.PI / 6);
ctx.fillRect(-50, -20, 100, 40);
