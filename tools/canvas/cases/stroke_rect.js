// 200 x 100
ctx.strokeStyle = 'crimson';
ctx.lineWidth = 5;
ctx.strokeRect(20, 15, 160, 70);
ctx.lineWidth = 1;
ctx.strokeStyle = 'black';
ctx.strokeRect(50.5, 35.5, 100, 30);
