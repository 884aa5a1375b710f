'use strict'; debugger;
