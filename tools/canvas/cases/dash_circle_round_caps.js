// 200 x 100
ctx.strokeStyle = 'darkviolet';
ctx.lineWidth = 6;
ctx.lineCap = 'round';
ctx.setLineDash([1, 12]);
ctx.beginPath();
ctx.arc(100, 50, 38, 0, 2 * Math.PI);
ctx.stroke();
