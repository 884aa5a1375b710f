// 200 x 100
ctx.fillStyle = '#468';
ctx.beginPath();
ctx.moveTo(20, 90);
ctx.arcTo(20, 10, 100, 10, 30);
ctx.arcTo(180, 10, 180, 90, 40);
ctx.lineTo(180, 90);
ctx.closePath();
ctx.fill();
