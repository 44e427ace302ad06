// Simulated services: a blockchain of heap records, contracts that are plain jumps, a mail box
// and a firewall kept in tables of their own, and package, firmware and exchange words with
// fixed answers. Only MAIL_SEND2 reaches outside the machine, through the `mail` command.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/machine.h"
#include "core/maps.h"
#include "core/shell_safe.h"
#include "core/strpool.h"
#include "isa/family.h"
#include "isa/fixed_answer.h"
#include "isa/heap_records.h"
#include "isa/host_text.h"
#include "platform/mail.h"

namespace {

// Knuth's multiplicative hashing constant (the 32-bit golden ratio).
constexpr uint64_t CHAIN_HASH_MUL = 2654435761u;
constexpr int64_t CHAIN_RECORD_CELLS = 10;  // height, 0, then eight spare cells
constexpr int64_t BLOCK_RECORD_CELLS = 5;   // height, hash, chain, then two spare cells
// A contract block copies this many cells; its record keeps one spare cell above them, so
// the block's lowest cell is not the heap's free cell.
constexpr int64_t CONTRACT_CELLS = 14;
constexpr int64_t CONTRACT_RECORD_CELLS = CONTRACT_CELLS + 1;

constexpr int64_t MAIL_RECORDS_MAX = 30;  // as many as MAIL_LIST hands out
constexpr int64_t MAIL_FIELDS = 3;        // recipient, subject, body
constexpr int64_t FIREWALL_RULES_MAX = 256;
constexpr int PKG_SEARCH_CAP = 128;  // the search answer keeps at most 127 bytes

const char PKG_LIST_TEXT[] = "zorvikc@10.1.0\nnurokc_high@10.1.0";
const char PKG_VERSION_TEXT[] = "10.1.0";

bool is_str(int64_t v) { return str_is_handle(v); }

// --- blockchain ---------------------------------------------------------------------------

void op_bc_init() {
  int64_t h = heap_reserve(CHAIN_RECORD_CELLS);
  if (h >= 0) {
    mem_put(h, int_to_cube(0));
    mem_put(h - 1, int_to_cube(0));
  }
  push_int(h < 0 ? NO_RECORD : h);
}

void op_bc_block() {
  int64_t data = pop_int();
  int64_t chain = pop_int();
  int64_t height = cube_to_int(mem_get(chain));
  int64_t hash = is_str(data) ? static_cast<int64_t>(static_cast<uint64_t>(data) * CHAIN_HASH_MUL) : 0;
  int64_t h = heap_reserve(BLOCK_RECORD_CELLS);
  if (h < 0) return push_int(NO_RECORD);
  mem_put(h, int_to_cube(height + 1));
  mem_put(h - 1, int_to_cube(hash));
  mem_put(h - 2, int_to_cube(low32(chain)));
  mem_put(chain, int_to_cube(height + 1));
  push_int(h);
}

void op_bc_hash() {
  int64_t chain = pop_int();
  uint64_t height = static_cast<uint64_t>(cube_to_int(mem_get(chain)));
  uint64_t below = static_cast<uint64_t>(cube_to_int(mem_get(chain - 1)));
  push_int(static_cast<int64_t>((height * CHAIN_HASH_MUL) ^ below));
}

void op_bc_height() { push(mem_get(pop_int())); }

void op_bc_balance() {
  int64_t addr = pop_int();
  push(cell_read(cell_in_range(addr) ? addr : 0));
}

// The contract block copies its cells first: they may overlap the record it lands in.
void op_bc_smart() {
  int64_t addr = pop_int();
  if (!cell_in_range(addr)) return push_int(NO_RECORD);
  Cube cells[CONTRACT_CELLS];
  for (int64_t i = 0; i < CONTRACT_CELLS; ++i) cells[i] = cell_read(addr + i);
  int64_t h = heap_reserve(CONTRACT_RECORD_CELLS);
  if (h < 0) return push_int(NO_RECORD);
  int64_t block = h - CONTRACT_CELLS;
  for (int64_t i = 0; i < CONTRACT_CELLS; ++i) mem_put(block + i, cells[i]);
  push_int(block);
}

void op_bc_call() {
  pop();
  int64_t addr = pop_int();
  rpush(pc);
  pc = low32(addr);
}

void op_contract_call() {
  Cube arg = pop();
  pop();
  int64_t addr = pop_int();
  if (!cell_in_range(addr)) return push_int(-1);
  push(arg);
  rpush(pc);
  pc = low32(addr);
}

// ( a b c -- h ): the six-trit hash of the integer a * WA + b * WB + c, wrapped into a cube.
template <int64_t WA, int64_t WB>
int64_t weighted_hash() {
  uint64_t c = static_cast<uint64_t>(pop_int());
  uint64_t b = static_cast<uint64_t>(pop_int());
  uint64_t a = static_cast<uint64_t>(pop_int());
  uint64_t sum = a * static_cast<uint64_t>(WA) + b * static_cast<uint64_t>(WB) + c;
  return trit_hash_cube(int_to_cube(static_cast<int64_t>(sum)));
}

template <int64_t WA, int64_t WB>
void op_weighted_hash() {
  push_int(weighted_hash<WA, WB>());
}

void op_blockchain_tx() {
  char text[16];
  snprintf(text, sizeof text, "tx_%lx", static_cast<unsigned long>(weighted_hash<729, 27>()));
  push_int(str_new_cstr(text));
}

// --- mail -----------------------------------------------------------------------------------

// A field of a kept mail: the operand's integer, and for a string a copy of its text, so
// that a collection of the string pool cannot take the text away from the mail box.
struct MailField {
  int64_t value;
  char* text;  // malloc'd; null for a plain integer
  int32_t len;
};

MailField mail_box[MAIL_RECORDS_MAX][MAIL_FIELDS];
int64_t mail_count = 0;

bool mail_field_keep(MailField& f, int64_t v) {
  f = MailField{v, nullptr, 0};
  if (!is_str(v)) return true;
  f.len = str_len(v);
  f.text = static_cast<char*>(malloc(static_cast<size_t>(f.len) + 1));
  if (!f.text) return false;
  memcpy(f.text, str_ptr(v), static_cast<size_t>(f.len));
  return true;
}

void mail_record_free(MailField* rec) {
  for (int64_t i = 0; i < MAIL_FIELDS; ++i) {
    free(rec[i].text);
    rec[i] = MailField{0, nullptr, 0};
  }
}

// MAIL_SEND ( to subj body -- r ): kept in the mail box, nothing is sent.
void op_mail_send() {
  int64_t fields[MAIL_FIELDS];
  for (int64_t i = MAIL_FIELDS - 1; i >= 0; --i) fields[i] = pop_int();
  if (!is_str(fields[0]) || mail_count >= MAIL_RECORDS_MAX) return push_int(-1);
  MailField* rec = mail_box[mail_count];
  for (int64_t i = 0; i < MAIL_FIELDS; ++i) {
    if (!mail_field_keep(rec[i], fields[i])) {
      mail_record_free(rec);
      return push_int(-1);
    }
  }
  ++mail_count;
  push_int(1);
}

// MAIL_LIST ( x -- base n ): the kept mails laid into a heap record, mail k at base - 3k with
// its recipient, subject and body downward from there; strings come back as new strings.
void op_mail_list() {
  pop();
  int64_t h = heap_reserve(MAIL_FIELDS * mail_count);
  if (h < 0) return push_run(NO_RECORD, 0);
  for (int64_t k = 0; k < mail_count; ++k) {
    for (int64_t i = 0; i < MAIL_FIELDS; ++i) {
      const MailField& f = mail_box[k][i];
      int64_t v = f.text ? str_new(f.text, f.len) : f.value;
      mem_put(h - MAIL_FIELDS * k - i, int_to_cube(v));
    }
  }
  push_run(h, mail_count);
}

// Every text must pass the shell-safety test, as the operand texts of every command the
// machine starts do, although this one reaches the command without a shell.
bool mail_texts(int64_t to, int64_t subj, int64_t body, char** out) {
  int64_t vs[MAIL_FIELDS] = {to, subj, body};
  for (int64_t i = 0; i < MAIL_FIELDS; ++i) {
    out[i] = host_cstr(vs[i]);
    if (!out[i] || !shell_safe(out[i])) return false;
  }
  return true;
}

void op_mail_send2() {
  int64_t body = pop_int();
  int64_t subj = pop_int();
  int64_t to = pop_int();
  char* texts[MAIL_FIELDS] = {};
  bool ok = mail_texts(to, subj, body, texts) &&
            zorvik_mail_send(texts[0], texts[1], texts[2], strlen(texts[2])) == 0;
  for (char* t : texts) free(t);
  push_int(ok ? 1 : -1);
}

void op_mail_read() {
  pop();
  pop();
  push_int(str_new("", 0));
}

// --- firewall, packages, firmware, exchange --------------------------------------------------

struct FirewallRule {
  int64_t a, b;
  Cube c;
};
FirewallRule firewall_rules[FIREWALL_RULES_MAX];
int64_t firewall_count = 0;

// ( a b c -- 1 ): a full rule table keeps no more rules and still answers 1.
void op_firewall_rule() {
  Cube c = pop();
  int64_t b = pop_int();
  int64_t a = pop_int();
  if (firewall_count < FIREWALL_RULES_MAX) firewall_rules[firewall_count++] = FirewallRule{a, b, c};
  push_int(1);
}

// ( a b -- r ): only the deeper operand is asked whether it is a string.
void op_pkg_install() {
  pop();
  push_int(is_str(pop_int()) ? 1 : -1);
}

void op_pkg_remove() { push_int(is_str(pop_int()) ? 1 : -1); }

void op_pkg_search() {
  int64_t s = pop_int();
  if (!is_str(s)) return push_int(-1);
  const char* p = str_ptr(s);
  int n = static_cast<int>(strnlen(p, PKG_SEARCH_CAP));
  char text[PKG_SEARCH_CAP];
  snprintf(text, sizeof text, "search:%.*s → 0 results", n, p);
  push_int(str_new_cstr(text));
}

// ( n operands -- the fixed text )
template <int N, const char* Text>
void op_fixed_text() {
  for (int i = 0; i < N; ++i) pop();
  push_int(str_new_cstr(Text));
}

const char FW_GEO_TEXT[] = "KR";
const char EXCHANGE_BOOK_TEXT[] = "bid:0 ask:0 last:0";

void op_fw_list() {
  push_int(heap_ptr);
  push_int(0);
}

void op_exchange_cancel() { push_int(pop_int() >= 1 ? 1 : -1); }

const OpReg ops[] = {
    {Op::BC_INIT, op_bc_init},
    {Op::BC_BLOCK, op_bc_block},
    {Op::BC_HASH, op_bc_hash},
    {Op::BC_HEIGHT, op_bc_height},
    {Op::BC_TX, op_weighted_hash<729, 27>},
    {Op::BC_BALANCE, op_bc_balance},
    {Op::BC_SMART, op_bc_smart},
    {Op::BC_CALL, op_bc_call},
    {Op::CONTRACT_CALL, op_contract_call},
    {Op::BLOCKCHAIN_TX, op_blockchain_tx},
    {Op::MAIL_SEND, op_mail_send},
    {Op::MAIL_SEND2, op_mail_send2},
    {Op::MAIL_CONNECT, op_fixed<2, 1>},
    {Op::MAIL_RECV, op_fixed<3, 0>},
    {Op::MAIL_LIST, op_mail_list},
    {Op::MAIL_READ, op_mail_read},
    {Op::FIREWALL_RULE, op_firewall_rule},
    {Op::PKG_INSTALL, op_pkg_install},
    {Op::PKG_REMOVE, op_pkg_remove},
    {Op::PKG_LIST, op_fixed_text<0, PKG_LIST_TEXT>},
    {Op::PKG_SEARCH, op_pkg_search},
    {Op::PKG_VERSION, op_fixed_text<1, PKG_VERSION_TEXT>},
    {Op::FW_RESET, op_fixed<0, 1>},
    {Op::FW_LIST, op_fw_list},
    {Op::FW_GEO, op_fixed_text<1, FW_GEO_TEXT>},
    {Op::EXCHANGE_ORDER, op_weighted_hash<10000, 100>},
    {Op::EXCHANGE_CANCEL, op_exchange_cancel},
    {Op::EXCHANGE_BOOK, op_fixed_text<0, EXCHANGE_BOOK_TEXT>},
};

}  // namespace

const OpFamily family_sim_services = make_family("sim_services", ops);
