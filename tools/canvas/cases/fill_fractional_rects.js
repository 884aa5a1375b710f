// 200 x 100
ctx.fillStyle = 'black';
for (var i = 0; i < 10; i++) ctx.fillRect(5 + i * 19.3, 10.5 + i * 0.25, 9.5, 70.25);
