// 200 x 100
ctx.strokeStyle = 'black';
ctx.lineWidth = 3;
ctx.beginPath();
ctx.ellipse(100, 50, 70, 35, 0, 0.5, 4);
ctx.stroke();
