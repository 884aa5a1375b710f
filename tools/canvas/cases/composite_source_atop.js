// 200 x 100
ctx.fillStyle = 'blue';
ctx.fillRect(60, 20, 100, 60);
ctx.globalCompositeOperation = 'source-atop';
ctx.fillStyle = 'yellow';
ctx.beginPath();
ctx.arc(60, 50, 40, 0, 2 * Math.PI);
ctx.fill();
