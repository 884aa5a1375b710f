// 200 x 100
ctx.strokeStyle = '#822';
ctx.lineWidth = 10;
ctx.beginPath();
ctx.arc(100, 50, 35, 0, 2 * Math.PI);
ctx.stroke();
