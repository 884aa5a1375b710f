// 200 x 100
ctx.fillStyle = 'crimson';
ctx.beginPath();
ctx.moveTo(10, 50);
ctx.bezierCurveTo(60, -20, 140, 120, 190, 50);
ctx.lineTo(190, 95);
ctx.lineTo(10, 95);
ctx.closePath();
ctx.fill();
