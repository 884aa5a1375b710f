;;{}debugger;
function f() {}
