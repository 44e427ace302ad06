#pragma once
#include <cstdint>

// Matrices of cube729 cells over row-major blocks of VM memory (element (i, j) of an R x C
// matrix at base + i*C + j), the determinant of a matrix of cube integers, and unary batch
// operations over memory vectors. Sources are read through mem_at; destinations are written
// directly and only inside 0..MEM_MAX-1.

/// The largest order mat729_determinant evaluates: its work grows as n^4 and its buffers are
/// fixed, so an order of a few hundred still returns within a second or so.
constexpr int32_t DET_N_MAX = 256;

/// Batch operations of vec729_batch_op; any other code copies the cell unchanged.
enum Vec729BatchOp : int32_t { BATCH_SCALE = 0, BATCH_NEGATE = 1, BATCH_SHIFT = 2, BATCH_ABS = 3 };

/// dst (m x p) = a (m x k) times b (k x p), per digit position, each lane sum saturated once
/// at the end. Stops at the first row whose first destination cell is at or above MEM_MAX;
/// cells of a row outside the memory are skipped. Reads of an element precede its write.
void mat729_multiply(int32_t dst, int32_t a, int32_t b, int32_t m, int32_t p, int32_t k);

/// Copies whole cells of the r x c matrix at src into the c x r matrix at dst, element (i, j)
/// to dst + j*r + i, in row-major source order; destinations outside the memory are skipped.
void mat729_transpose(int32_t dst, int32_t src, int32_t r, int32_t c);

/// Determinant of the n x n matrix of cube integers at base, in 64-bit wrapping arithmetic
/// (the value the cofactor expansion gives). 0 when n < 1 or n > DET_N_MAX. For n >= 4 the
/// (n-1)^2 cells from MEM_MAX - n*n are left holding the minor of the first row's last entry.
int64_t mat729_determinant(int32_t base, int32_t n);

/// Cell dst+i = op applied to cell src+i with parameter k, for i < n in order; stops at the
/// first destination outside the memory.
void vec729_batch_op(int32_t dst, int32_t src, int32_t n, int32_t op, int32_t k);
