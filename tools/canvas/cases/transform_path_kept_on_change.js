// 200 x 100
ctx.fillStyle = 'navy';
ctx.beginPath();
ctx.rect(10, 10, 40, 40);
ctx.translate(100, 30);
ctx.rect(0, 0, 40, 40);
ctx.fill();
