// 200 x 100
ctx.strokeStyle = 'black';
ctx.scale(3, 1);
ctx.lineWidth = 4;
ctx.beginPath();
ctx.arc(33, 50, 25, 0, 2 * Math.PI);
ctx.stroke();
