# Game of Life on a 60 × 60 torus kept in one flat array, row after row: each neighbour's
# row and column wrap around with %. The tests of r < 0 stand for the program's own, which
# turn the machine's remainder nearest to zero into this %.
N = 500
W = 60
H = 60
seed = 777


def next_x():
    global seed
    seed = (seed * 1103 + 12345) % 999983
    if seed < 0:
        seed += 999983
    return seed


board = []
next_board = []
for i in range(W * H):
    r = next_x() % 3
    if r < 0:
        r += 3
    board.append(1 if r == 0 else 0)
    next_board.append(0)


def generation(a, b):
    for y in range(H):
        for x in range(W):
            neighbours = 0
            for dy in range(-1, 2):
                yy = (y + dy) % H
                if yy < 0:
                    yy += H
                for dx in range(-1, 2):
                    xx = (x + dx) % W
                    if xx < 0:
                        xx += W
                    neighbours = neighbours + a[yy * W + xx]
            alive = a[y * W + x]
            neighbours = neighbours - alive
            if neighbours == 3 or (alive == 1 and neighbours == 2):
                b[y * W + x] = 1
            else:
                b[y * W + x] = 0


for g in range(N):
    generation(board, next_board)
    board, next_board = next_board, board
alive = trace = 0
for i in range(W * H):
    if board[i] == 1:
        alive += 1
        trace = (trace * 7 + i) % 1000003
        if trace < 0:
            trace += 1000003
print(alive)
print(trace)
