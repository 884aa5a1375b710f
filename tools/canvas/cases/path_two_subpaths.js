// 200 x 100
ctx.fillStyle = 'teal';
ctx.beginPath();
ctx.rect(10, 10, 60, 60);
ctx.moveTo(120, 10);
ctx.lineTo(190, 40);
ctx.lineTo(120, 90);
ctx.fill();
