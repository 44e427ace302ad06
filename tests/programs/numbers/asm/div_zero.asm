; DIV reports a zero divisor and leaves 0
5 0 DIV
