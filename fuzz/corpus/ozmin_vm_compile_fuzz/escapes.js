"\ud800\udc00"; debugger;
