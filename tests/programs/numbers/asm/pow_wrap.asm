; at most 40 factors: the wrapped value of 2^40
2 100 POW
