// 200 x 100
ctx.fillStyle = 'black';
ctx.fillRect(0, 0, 200, 100);
ctx.globalCompositeOperation = 'destination-out';
ctx.beginPath();
ctx.arc(100, 50, 40, 0, 2 * Math.PI);
ctx.fill();
