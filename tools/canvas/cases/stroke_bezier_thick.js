// 200 x 100
ctx.strokeStyle = 'rgba(0, 0, 200, 0.7)';
ctx.lineWidth = 9;
ctx.beginPath();
ctx.moveTo(10, 80);
ctx.bezierCurveTo(50, -10, 150, 110, 190, 20);
ctx.stroke();
