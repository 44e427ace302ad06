-- Structs with a method and fields: particles that move, bounce off the walls of a box and
-- are read back through a method.
local N = 10000
local Particle = {}
Particle.__index = Particle
function Particle.new(x, y, vx, vy) return setmetatable({x = x, y = y, vx = vx, vy = vy}, Particle) end
function Particle:step(w)
  self.x = self.x + self.vx
  self.y = self.y + self.vy
  if self.x < 0 or self.x > w then self.vx = 0 - self.vx end
  if self.y < 0 or self.y > w then self.vy = 0 - self.vy end
end
function Particle:dist() return self.x * self.x + self.y * self.y end
local flock = {}
for k = 0, 49 do
  flock[#flock + 1] = Particle.new(k * 7, k * 13 - 300, k - 25, 17 - k)
end
for t = 0, N - 1 do
  for _, p in ipairs(flock) do p:step(1000) end
end
local sum = 0
for _, p in ipairs(flock) do sum = sum + p:dist() end
print(flock[1].x)
print(flock[50].vy)
print(sum)
