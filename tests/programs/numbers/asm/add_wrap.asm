; the largest integer plus one wraps to the smallest
141214768240 1 +
