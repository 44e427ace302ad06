// Byte-buffer opcodes: create, write, read, search, slice, convert, save and hash byte
// buffers. Every invalid operand gives -1 and nothing is printed. A pool pointer is only
// valid until the next str_new, and no body allocates a string before it is done with one.
#include "core/buffers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/machine.h"
#include "core/strpool.h"
#include "isa/family.h"
#include "platform/sha256.h"

namespace {

constexpr int PATH_BYTES = 1023;  // file names are cut to this many bytes of the path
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

bool write_all(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Readers of name see the old content or the whole new one: the bytes go to a fresh file
// beside it (created exclusively, so no existing file or link is followed) that replaces
// name only after it was written and closed without error.
bool save_atomically(const char* name, const uint8_t* bytes, size_t n) {
  char tmp[PATH_BYTES + 64];
  snprintf(tmp, sizeof tmp, "%s.tmp%dXXXXXX", name, static_cast<int>(getpid()));
  int fd = mkstemp(tmp);
  if (fd < 0) return false;
  mode_t mask = umask(0);
  umask(mask);
  bool ok = fchmod(fd, 0666 & ~mask) == 0 && write_all(fd, bytes, n);
  ok = close(fd) == 0 && ok;
  if (ok && rename(tmp, name) == 0) return true;
  unlink(tmp);
  return false;
}

void op_buf_file_write() {
  int slot = buf_slot_of(pop_int());
  int64_t path = pop_int();
  if (slot < 0 || !str_is_handle(path)) return push_int(-1);
  char name[PATH_BYTES + 1];
  str_to_cstr(path, name, sizeof name);
  push_int(save_atomically(name, buf_data[slot], buf_len[slot]) ? int64_t{buf_len[slot]} : -1);
}

void op_buf_sha256() {
  int slot = buf_slot_of(pop_int());
  char hex[SHA256_HEX_CHARS + 1];
  if (slot < 0 || sha256_hex(buf_data[slot], buf_len[slot], hex) != 0) return push_int(-1);
  push_int(str_new(hex, SHA256_HEX_CHARS));
}

const OpReg ops[] = {
    {Op::BUF_NEW, op_buf_new},        {Op::BUF_WRITE, op_buf_write},  {Op::BUF_READ, op_buf_read},    {Op::BUF_LEN, op_buf_len},
    {Op::BUF_FIND, op_buf_find},       {Op::BUF_SLICE, op_buf_slice},  {Op::BUF_TOSTR, op_buf_tostr},   {Op::BUF_FROMSTR, op_buf_fromstr},
    {Op::BUF_FREE, op_buf_free},       {Op::BUF_APPEND, op_buf_append}, {Op::BUF_SETBYTE, op_buf_setbyte}, {Op::BUF_GETBYTE, op_buf_getbyte},
    {Op::BUF_FILE_WRITE, op_buf_file_write}, {Op::BUF_SHA256, op_buf_sha256},
};

}  // namespace

const OpFamily family_buffers = make_family("buffers", ops);
