"\\Invalid bytecode instruction"; debugger;
