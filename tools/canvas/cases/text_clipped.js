// 200 x 100
ctx.font = '40px FixedTest';
ctx.beginPath();
ctx.arc(100, 50, 35, 0, 2 * Math.PI);
ctx.clip();
ctx.fillStyle = 'teal';
ctx.fillText('MMMM', 20, 66);
