// 200 x 100
ctx.strokeStyle = 'darkgreen';
ctx.lineWidth = 6;
ctx.lineJoin = 'round';
ctx.beginPath();
ctx.moveTo(30, 80);
ctx.lineTo(60, 15);
ctx.lineTo(140, 25);
ctx.lineTo(170, 85);
ctx.closePath();
ctx.stroke();
