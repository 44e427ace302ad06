# Structs with a method and fields: particles that move, bounce off the walls of a box and
# are read back through a method.
N = 10000


class Particle:
    def __init__(self, x, y, vx, vy):
        self.x = x
        self.y = y
        self.vx = vx
        self.vy = vy

    def step(self, w):
        self.x = self.x + self.vx
        self.y = self.y + self.vy
        if self.x < 0 or self.x > w:
            self.vx = 0 - self.vx
        if self.y < 0 or self.y > w:
            self.vy = 0 - self.vy

    def dist(self):
        return self.x * self.x + self.y * self.y


flock = []
for k in range(50):
    flock.append(Particle(k * 7, k * 13 - 300, k - 25, 17 - k))
for t in range(N):
    for p in flock:
        p.step(1000)
total = 0
for p in flock:
    total += p.dist()
print(flock[0].x)
print(flock[49].vy)
print(total)
