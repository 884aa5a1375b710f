// 200 x 100
ctx.fillStyle = 'yellow';
ctx.strokeStyle = 'black';
ctx.lineWidth = 4;
ctx.beginPath();
ctx.arc(60, 50, 35, 0, 2 * Math.PI);
ctx.rect(110, 15, 70, 70);
ctx.fill();
ctx.stroke();
