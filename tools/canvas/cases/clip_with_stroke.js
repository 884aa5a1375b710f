// 200 x 100
ctx.beginPath();
ctx.rect(30, 30, 140, 40);
ctx.clip();
ctx.strokeStyle = 'black';
ctx.lineWidth = 20;
ctx.beginPath();
ctx.arc(100, 50, 40, 0, 2 * Math.PI);
ctx.stroke();
