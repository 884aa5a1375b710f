// 200 x 100
ctx.font = '12px FixedTest';
ctx.fillStyle = 'black';
ctx.fillText('\u00e9t\u00e9  \u00fc\u00df', 10, 30);
ctx.fillText('a\tb c', 10, 70);
