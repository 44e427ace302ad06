; DIVMOD by zero consumes both operands and pushes nothing
9 5 0 DIVMOD
