// 200 x 100
ctx.strokeStyle = 'darkcyan';
ctx.lineWidth = 12;
ctx.lineCap = 'round';
ctx.beginPath();
ctx.arc(100, 60, 35, Math.PI, 2 * Math.PI);
ctx.stroke();
