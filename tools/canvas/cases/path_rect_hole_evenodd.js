// 200 x 100
ctx.fillStyle = 'maroon';
ctx.beginPath();
ctx.rect(20, 10, 160, 80);
ctx.rect(60, 30, 80, 40);
ctx.fill('evenodd');
