import x from "m"; export * from "n"; debugger;
