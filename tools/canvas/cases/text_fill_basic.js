// 200 x 100
ctx.font = '20px FixedTest';
ctx.fillStyle = 'black';
ctx.fillText('Hello', 10, 40);
ctx.fillStyle = 'red';
ctx.fillText('A B', 10, 80);
