// Byte-buffer opcodes: create, write, read, search, slice, convert, save and hash byte
// buffers. Every invalid operand gives -1 and nothing is printed. A pool pointer is only
// valid until the next str_new, and no body allocates a string before it is done with one.
#include "core/buffers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/machine.h"
#include "core/strpool.h"
#include "isa/family.h"
#include "isa/host_text.h"
#include "platform/replace_file.h"
#include "platform/sha256.h"

namespace {

constexpr size_t PATH_CAP = 1024;  // a file name of up to 1023 bytes; a longer one is refused
constexpr int64_t BYTE_MAX = 255;

struct Bytes {
  const char* p;
  int64_t len;
};

bool string_operand(int64_t v, Bytes* out) {
  if (!str_is_handle(v)) return false;
  *out = Bytes{str_ptr(v), str_len(v)};
  return true;
}

void push_handle(int slot) { push_int(slot < 0 ? -1 : BUF_HANDLE_BASE + slot); }

// Writes n bytes at off, growing the buffer and raising its length to the end written.
bool write_at(int slot, uint64_t off, const void* bytes, uint64_t n) {
  uint64_t end = off + n;
  if (buf_ensure(slot, end) != 0) return false;
  if (n > 0) memcpy(buf_data[slot] + off, bytes, n);
  if (end > buf_len[slot]) buf_len[slot] = static_cast<uint32_t>(end);
  return true;
}

// A new buffer holding a copy of n bytes (capacity n, or the default for none).
int new_buffer_of(const void* bytes, uint32_t n) {
  int slot = buf_alloc(n);
  if (slot < 0) return -1;
  if (n > 0) memcpy(buf_data[slot], bytes, n);
  buf_len[slot] = n;
  return slot;
}

void op_buf_new() { push_handle(buf_alloc(pop_int())); }

void op_buf_write() {
  int64_t off = pop_int();
  int64_t s = pop_int();
  int slot = buf_slot_of(pop_int());
  Bytes text;
  if (slot < 0 || !string_operand(s, &text) || off < 0) return push_int(-1);
  push_int(write_at(slot, off, text.p, text.len) ? text.len : -1);
}

void op_buf_read() {
  int64_t len = pop_int();
  int64_t off = pop_int();
  int slot = buf_slot_of(pop_int());
  if (slot < 0 || off < 0 || len < 0 || off + len > buf_len[slot]) return push_int(-1);
  push_int(str_new(reinterpret_cast<const char*>(buf_data[slot]) + off, len));
}

void op_buf_len() {
  int slot = buf_slot_of(pop_int());
  push_int(slot < 0 ? -1 : int64_t{buf_len[slot]});
}

void op_buf_find() {
  int64_t needle = pop_int();
  int slot = buf_slot_of(pop_int());
  Bytes text;
  if (slot < 0 || !string_operand(needle, &text) || text.len > buf_len[slot]) return push_int(-1);
  const void* hit = memmem(buf_data[slot], buf_len[slot], text.p, text.len);
  push_int(hit ? static_cast<const uint8_t*>(hit) - buf_data[slot] : -1);
}

void op_buf_slice() {
  int64_t end = pop_int();
  int64_t start = pop_int();
  int slot = buf_slot_of(pop_int());
  if (slot < 0 || start < 0 || start > end || end > buf_len[slot]) return push_int(-1);
  push_handle(new_buffer_of(buf_data[slot] + start, static_cast<uint32_t>(end - start)));
}

void op_buf_tostr() {
  int slot = buf_slot_of(pop_int());
  if (slot < 0) return push_int(-1);
  push_int(str_new(reinterpret_cast<const char*>(buf_data[slot]), buf_len[slot]));
}

void op_buf_fromstr() {
  Bytes text;
  if (!string_operand(pop_int(), &text)) return push_int(-1);
  push_handle(new_buffer_of(text.p, static_cast<uint32_t>(text.len)));
}

void op_buf_free() { buf_free(pop_int()); }

void op_buf_append() {
  int64_t s = pop_int();
  int slot = buf_slot_of(pop_int());
  Bytes text;
  if (slot < 0 || !string_operand(s, &text)) return push_int(-1);
  push_int(write_at(slot, buf_len[slot], text.p, text.len) ? int64_t{buf_len[slot]} : -1);
}

void op_buf_setbyte() {
  int64_t byte = pop_int();
  int64_t idx = pop_int();
  int slot = buf_slot_of(pop_int());
  if (slot < 0 || idx < 0 || byte < 0 || byte > BYTE_MAX) return push_int(-1);
  uint8_t b = static_cast<uint8_t>(byte);
  push_int(write_at(slot, idx, &b, 1) ? 1 : -1);
}

void op_buf_getbyte() {
  int64_t idx = pop_int();
  int slot = buf_slot_of(pop_int());
  if (slot < 0 || idx < 0 || idx >= buf_len[slot]) return push_int(-1);
  push_int(buf_data[slot][idx]);
}

// Readers of the file see the old content or the whole new one.
void op_buf_file_write() {
  int slot = buf_slot_of(pop_int());
  int64_t path = pop_int();
  char name[PATH_CAP];
  static ReplaceFile out;
  if (slot < 0 || !host_path(path, name, sizeof name) || !zorvik_replace_open(out, name)) return push_int(-1);
  zorvik_replace_write(out, buf_data[slot], buf_len[slot]);
  push_int(zorvik_replace_commit(out) ? int64_t{buf_len[slot]} : -1);
}

void op_buf_sha256() {
  int slot = buf_slot_of(pop_int());
  char hex[SHA256_HEX_CHARS + 1];
  if (slot < 0 || sha256_hex(buf_data[slot], buf_len[slot], hex) != 0) return push_int(-1);
  push_int(str_new(hex, SHA256_HEX_CHARS));
}

const OpReg ops[] = {
    {Op::BUF_NEW, op_buf_new},
    {Op::BUF_WRITE, op_buf_write},
    {Op::BUF_READ, op_buf_read},
    {Op::BUF_LEN, op_buf_len},
    {Op::BUF_FIND, op_buf_find},
    {Op::BUF_SLICE, op_buf_slice},
    {Op::BUF_TOSTR, op_buf_tostr},
    {Op::BUF_FROMSTR, op_buf_fromstr},
    {Op::BUF_FREE, op_buf_free},
    {Op::BUF_APPEND, op_buf_append},
    {Op::BUF_SETBYTE, op_buf_setbyte},
    {Op::BUF_GETBYTE, op_buf_getbyte},
    {Op::BUF_FILE_WRITE, op_buf_file_write},
    {Op::BUF_SHA256, op_buf_sha256},
};

}  // namespace

const OpFamily family_buffers = make_family("buffers", ops);
