// 200 x 100
ctx.strokeStyle = 'black';
ctx.lineWidth = 4;
ctx.setLineDash([10, 5]);
ctx.beginPath();
ctx.moveTo(10, 50);
ctx.lineTo(190, 50);
ctx.stroke();
