// 200 x 100
ctx.strokeStyle = 'black';
ctx.lineWidth = 4;
ctx.setLineDash([6, 6]);
ctx.beginPath();
ctx.moveTo(10, 30);
ctx.lineTo(190, 30);
ctx.stroke();
ctx.setLineDash([]);
ctx.beginPath();
ctx.moveTo(10, 70);
ctx.lineTo(190, 70);
ctx.stroke();
