// 200 x 100
ctx.strokeStyle = 'black';
ctx.lineWidth = 8;
ctx.miterLimit = 2;
ctx.beginPath();
ctx.moveTo(20, 80);
ctx.lineTo(60, 20);
ctx.lineTo(100, 80);
ctx.stroke();
ctx.miterLimit = 20;
ctx.beginPath();
ctx.moveTo(110, 80);
ctx.lineTo(150, 20);
ctx.lineTo(190, 80);
ctx.stroke();
