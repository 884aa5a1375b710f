// 200 x 100
ctx.fillStyle = 'red';
ctx.beginPath();
ctx.arc(100, 50, 40, 0, 2 * Math.PI);
ctx.fill();
