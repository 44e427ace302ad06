# Floats: the Mandelbrot set on a grid, the points inside counted and the escape times
# summed.
N = 40
limit = 50
inside = steps = 0
for j in range(N):
    cy = -1.2 + j * (2.4 / N)
    for i in range(N * 2):
        cx = -2.1 + i * (2.8 / (N * 2))
        x = y = 0.0
        k = 0
        while k < limit and x * x + y * y <= 4.0:
            t = x * x - y * y + cx
            y = 2.0 * x * y + cy
            x = t
            k = k + 1
        if k == limit:
            inside += 1
        steps += k
print(inside)
print(steps)
