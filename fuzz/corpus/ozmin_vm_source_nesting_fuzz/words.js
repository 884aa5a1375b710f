identifier_longer_than_sixteen_bytes(x) été(1)	
   