x = a++ / 1 / 2;
var of = 1; y = of / 2; ((((z))))
