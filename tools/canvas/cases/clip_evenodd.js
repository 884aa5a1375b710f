// 200 x 100
ctx.beginPath();
ctx.rect(10, 10, 180, 80);
ctx.rect(60, 30, 80, 40);
ctx.clip('evenodd');
ctx.fillStyle = 'brown';
ctx.fillRect(0, 0, 200, 100);
