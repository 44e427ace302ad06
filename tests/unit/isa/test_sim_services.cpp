/*
 * Exercises the simulated package, firewall, exchange, mail and block chain words against the
 * machine's global stack, heap and memory. A case pushes its operands, often above a sentinel,
 * runs one opcode and compares what is left with literal values or with the same formula worked
 * out here. The record tests lean on a heap that grows downward, so the order of allocations fixes
 * the addresses they expect. Mails are kept in a box of thirty, while MAIL_SEND2 is run against a
 * fake command placed first on PATH.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/strpool.h"
#include "heap_fixture.h"
#include "host_fixture.h"

namespace {

using namespace heap_fixture;
using host_fixture::read_bytes;
using host_fixture::S;
using host_fixture::ScratchDir;
using host_fixture::write_script;
using V = std::vector<int64_t>;

constexpr uint64_t GOLDEN = 2654435761u;
constexpr int64_t SENTINEL = 4242;

class SimServices : public HeapTest {
 protected:
  // Runs o with a sentinel below its operands and returns what lies above it.
  static V above_sentinel(Op o, const V& operands) {
    V with{SENTINEL};
    with.insert(with.end(), operands.begin(), operands.end());
    V out = run(o, with);
    EXPECT_TRUE(!out.empty() && out[0] == SENTINEL) << o << " took the sentinel";
    return out.empty() ? out : V(out.begin() + 1, out.end());
  }
  // Any other number of results becomes a text with the count in it, which fails the caller's
  // comparison and shows what went wrong.
  static std::string text_of(Op o, const V& operands) {
    V out = above_sentinel(o, operands);
    return out.size() == 1 ? str_of(out[0]) : "<" + std::to_string(out.size()) + " results>";
  }
};

TEST_F(SimServices, FixedTexts) {
  struct Case {
    Op op;
    V operands;
    std::string text;
  } cases[] = {
      {Op::PKG_LIST, {}, "zorvikc@10.1.0\nnurokc_high@10.1.0"},
      {Op::PKG_VERSION, {9}, "10.1.0"},
      {Op::FW_GEO, {9}, "KR"},
      {Op::EXCHANGE_BOOK, {}, "bid:0 ask:0 last:0"},
      {Op::MAIL_READ, {1, 2}, ""},
      {Op::PKG_SEARCH, {S("ripgrep")}, "search:ripgrep → 0 results"},
      {Op::PKG_SEARCH, {S(std::string("ab\0cd", 5))}, "search:ab → 0 results"},
      {Op::BLOCKCHAIN_TX, {0, 0, 0}, "tx_16c"},  // the hash of 0 is 364
  };
  for (const Case& c : cases) EXPECT_EQ(text_of(c.op, c.operands), c.text) << c.op;

  // Prefix and kept text make 7 + 120 = 127 characters; the closing result count is cut off
  // entirely.
  std::string cut = text_of(Op::PKG_SEARCH, {S(std::string(200, 'x'))});
  EXPECT_EQ(cut, "search:" + std::string(120, 'x'));
  EXPECT_EQ(above_sentinel(Op::PKG_SEARCH, {77}), V{-1});
}

TEST_F(SimServices, FixedAnswersAndStringTests) {
  int64_t s = S("pkg");
  struct Case {
    Op op;
    V operands, left;
  } cases[] = {
      {Op::BC_TX, {0, 0, 0}, {364}},
      {Op::EXCHANGE_ORDER, {0, 0, 0}, {364}},
      {Op::MAIL_CONNECT, {1, 2}, {1}},
      {Op::MAIL_RECV, {1, 2, 3}, {0}},
      {Op::FW_RESET, {}, {1}},
      {Op::FW_LIST, {}, {HEAP_TOP_INIT, 0}},
      {Op::FIREWALL_RULE, {1, 2, 3}, {1}},
      {Op::EXCHANGE_CANCEL, {0}, {-1}},
      {Op::EXCHANGE_CANCEL, {1}, {1}},
      {Op::EXCHANGE_CANCEL, {-7}, {-1}},
      {Op::PKG_INSTALL, {s, 5}, {1}},  // only the deeper operand is tested
      {Op::PKG_INSTALL, {5, s}, {-1}},
      {Op::PKG_REMOVE, {s}, {1}},
      {Op::PKG_REMOVE, {5}, {-1}},
  };
  for (const Case& c : cases) EXPECT_EQ(above_sentinel(c.op, c.operands), c.left) << c.op;
  EXPECT_EQ(stack_underflow_count, 0);
}

// The three hash words weigh their operands before hashing: a sum with the same value gives
// the same hash, and the transaction text is that hash in hex.
TEST_F(SimServices, WeightedHashes) {
  struct Case {
    Op op;
    V operands;
    // BC_TX weighs its operands by 729, 27 and 1, giving 786 for 1, 2, 3; EXCHANGE_ORDER weighs
    // them by 10000, 100 and 1, giving 10203. Passing 0, 0, sum must therefore hash the same.
    int64_t sum;
  } cases[] = {
      {Op::BC_TX, {1, 2, 3}, 729 + 54 + 3},
      {Op::BC_TX, {-4, 0, 1}, -4 * 729 + 1},
      {Op::EXCHANGE_ORDER, {1, 2, 3}, 10203},
      {Op::EXCHANGE_ORDER, {0, -1, 250}, 150},
  };
  for (const Case& c : cases) {
    V h = above_sentinel(c.op, c.operands);
    EXPECT_EQ(h, above_sentinel(c.op, {0, 0, c.sum})) << c.op << " " << c.sum;
    ASSERT_EQ(h.size(), 1u);
    EXPECT_GE(h[0], 0);
    EXPECT_LE(h[0], 728);
  }
  for (const V& abc : {V{1, 2, 3}, V{5, -9, 40}}) {
    char want[16];
    snprintf(want, sizeof want, "tx_%lx", static_cast<unsigned long>(above_sentinel(Op::BC_TX, abc)[0]));
    EXPECT_EQ(text_of(Op::BLOCKCHAIN_TX, abc), want);
  }
}

TEST_F(SimServices, ChainOfHeapRecords) {
  int64_t c1 = run1(Op::BC_INIT, {});
  int64_t c2 = run1(Op::BC_INIT, {});
  EXPECT_EQ(c1, HEAP_TOP_INIT);
  // A chain takes ten cells downward from its address, and heap_ptr is then the next free cell
  // below.
  EXPECT_EQ(c1 - c2, 10);
  EXPECT_EQ(heap_ptr, c2 - 10);
  EXPECT_EQ(ints(c1, 2, -1), (V{0, 0}));

  int64_t data = S("block data");
  int64_t b1 = run1(Op::BC_BLOCK, {c1, data});
  EXPECT_EQ(b1, c2 - 10);
  // A block takes five cells and is read downward: its height, the string handle times GOLDEN
  // wrapped to a cube's range, and its chain's address.
  EXPECT_EQ(ints(b1, 3, -1),
            (V{1, cube_wrap(static_cast<int64_t>(static_cast<uint64_t>(data) * GOLDEN)), c1}));
  int64_t b2 = run1(Op::BC_BLOCK, {c1, 77});  // not a string: hash 0
  EXPECT_EQ(b1 - b2, 5);
  EXPECT_EQ(ints(b2, 3, -1), (V{2, 0, c1}));
  EXPECT_EQ(run1(Op::BC_HEIGHT, {c1}), 2);
  EXPECT_EQ(run1(Op::BC_HEIGHT, {c2}), 0);

  // BC_HASH multiplies the chain's first cell, here height 2, by GOLDEN and xors in the cell below
  // it, here 5.
  put(c1 - 1, {5});
  EXPECT_EQ(run1(Op::BC_HASH, {c1}), cube_wrap(static_cast<int64_t>((2 * GOLDEN) ^ 5)));
  put(SRC, {-1, CUBE_INT_MAX});  // the 64-bit product wraps before the xor
  // SRC + 1 plays the chain, so the -1 lies in the cell below it and sign-extends to 64 one bits,
  // the ~0 of the expected value.
  EXPECT_EQ(run1(Op::BC_HASH, {SRC + 1}),
            cube_wrap(static_cast<int64_t>((static_cast<uint64_t>(CUBE_INT_MAX) * GOLDEN) ^ ~uint64_t{0})));
}

TEST_F(SimServices, CellCopies) {
  Cube odd = int_to_cube(31);
  odd.t[HDR_TYPE] = VT_CHAR;
  memory[SRC] = odd;
  // The marker in cell 0 shows what a balance read from an address outside memory returns: both -5
  // and MEM_MAX give 606.
  memory[0] = int_to_cube(606);
  struct Case {
    int64_t addr, want;
  } cases[] = {{SRC, 31}, {-5, 606}, {MEM_MAX, 606}, {MEM_MAX - 1, 0}};
  for (const Case& c : cases) EXPECT_EQ(run1(Op::BC_BALANCE, {c.addr}), c.want) << c.addr;
  for (Op o : {Op::BC_BALANCE, Op::BC_HEIGHT}) {
    run(o, {SRC});
    ASSERT_EQ(sp, 1);
    EXPECT_EQ(memcmp(&stack[0], &odd, sizeof(Cube)), 0) << o << " copies all 27 bytes";
  }
  memory[0] = Cube{};
}

TEST_F(SimServices, ContractBlocks) {
  // Only four cells are left before the end of memory, so the other ten of the fourteen copied
  // come out as 0.
  for (int64_t i = 0; i < 4; ++i) memory[MEM_MAX - 4 + i] = int_to_cube(100 + i);
  int64_t top = heap_ptr;
  int64_t blk = run1(Op::BC_SMART, {MEM_MAX - 4});
  EXPECT_EQ(blk, top - 14);
  EXPECT_EQ(heap_ptr, top - 15);  // the block's lowest cell is not the heap's free cell
  EXPECT_EQ(ints(blk, 14), (V{100, 101, 102, 103, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  int64_t next = run1(Op::BC_INIT, {});
  EXPECT_LT(next, blk);
  EXPECT_EQ(int_at(blk), 100);

  // A source overlapping the block it lands in is copied as it was.
  int64_t src = heap_ptr - 20;
  for (int64_t i = 0; i < 14; ++i) put(src + i, {i + 1});
  // The block will cover src + 6 to src + 19 and share eight cells with the source; a plain upward
  // copy would repeat the first six values instead of reaching 14.
  int64_t blk2 = run1(Op::BC_SMART, {src});
  EXPECT_EQ(blk2, src + 6);
  for (int64_t i = 0; i < 14; ++i) EXPECT_EQ(int_at(blk2 + i), i + 1) << i;

  for (int64_t bad : {int64_t{-1}, int64_t{MEM_MAX}}) EXPECT_EQ(run1(Op::BC_SMART, {bad}), -1) << bad;
  for (int64_t i = 0; i < 4; ++i) memory[MEM_MAX - 4 + i] = Cube{};
}

TEST_F(SimServices, RecordsThatDoNotFitAreRefused) {
  int64_t chain = run1(Op::BC_INIT, {});
  put(SRC, {9});
  struct Case {
    Op op;
    V operands;
    int64_t cells_free;  // heap cells left above mem_count
    V left;
  } cases[] = {
      {Op::BC_INIT, {}, 9, {-1}},
      {Op::BC_INIT, {}, 10, {LOW_CELLS_END + 10}},
      {Op::BC_BLOCK, {chain, 1}, 4, {-1}},
      {Op::BC_SMART, {SRC}, 14, {-1}},
      {Op::BC_SMART, {SRC}, 15, {LOW_CELLS_END + 1}},
  };
  for (const Case& c : cases) {
    // mem_count and heap_ptr bound the free room. BC_INIT needs ten cells, so 9 are refused and 10
    // succeed at heap_ptr itself; BC_SMART needs fifteen although its block has fourteen, and then
    // returns the cell just above mem_count.
    mem_count = static_cast<int32_t>(LOW_CELLS_END);
    heap_ptr = static_cast<int32_t>(mem_count + c.cells_free);
    memory[heap_ptr] = int_to_cube(-8);
    EXPECT_EQ(run(c.op, c.operands), c.left) << c.op << " with " << c.cells_free;
    if (c.left[0] == -1) {
      EXPECT_EQ(heap_ptr, mem_count + c.cells_free) << c.op;
      EXPECT_EQ(int_at(mem_count + c.cells_free), -8) << c.op << " wrote into a refused record";
    }
  }
  EXPECT_EQ(int_at(chain), 0) << "a refused block leaves its chain's height";
  std::fill(memory + LOW_CELLS_END, memory + LOW_CELLS_END + 20, Cube{});
}

TEST_F(SimServices, ContractCallsJumpWithoutACallRecord) {
  // The first call saves this 77 as its return address; the second saves 500, where the first left
  // pc.
  pc = 77;
  EXPECT_EQ(run(Op::BC_CALL, {500, 9}), V{});
  EXPECT_EQ(pc, 500);
  ASSERT_EQ(rsp, 1);
  EXPECT_EQ(rstack[0], 77);
  EXPECT_EQ(callstack_depth, 0);

  EXPECT_EQ(run(Op::CONTRACT_CALL, {600, 9, 33}), V{33});
  EXPECT_EQ(pc, 600);
  ASSERT_EQ(rsp, 2);
  EXPECT_EQ(rstack[1], 500);
  for (int64_t bad : {int64_t{-1}, int64_t{MEM_MAX}}) {
    EXPECT_EQ(run(Op::CONTRACT_CALL, {bad, 9, 33}), V{-1}) << bad;
    EXPECT_EQ(pc, 600);
    EXPECT_EQ(rsp, 2);
  }
  EXPECT_EQ(callstack_depth, 0);
}

// The mail box keeps what MAIL_SEND was given, also across a collection of the string pool,
// and MAIL_LIST lays it out: mail k at base - 3k, recipient, subject and body downward.
TEST_F(SimServices, MailBoxKeepsAndListsMails) {
  V before = run(Op::MAIL_LIST, {0});
  ASSERT_EQ(before.size(), 2u);
  // The box may already hold mails, so the counts and addresses below are taken relative to kept.
  int64_t kept = before[1];
  EXPECT_EQ(run1(Op::MAIL_SEND, {7, S("s"), S("b")}), -1);  // the recipient must be a string
  EXPECT_EQ(run1(Op::MAIL_SEND, {S("ann@example.org"), S("hello"), S("first")}), 1);
  EXPECT_EQ(run1(Op::MAIL_SEND, {S("bob@example.org"), 12, S("second")}), 1);
  // With the stack emptied, no operand keeps the strings alive through the collection; the box
  // itself has to.
  sp = 0;
  str_gc();
  V list = run(Op::MAIL_LIST, {0});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1], kept + 2);
  // list[0] is the recipient cell of the first mail in the box; each mail takes three cells
  // downward, so the first one sent here starts 3 * kept lower.
  int64_t base = list[0] - 3 * kept;
  EXPECT_EQ(str_of(int_at(base)), "ann@example.org");
  EXPECT_EQ(str_of(int_at(base - 1)), "hello");
  EXPECT_EQ(str_of(int_at(base - 2)), "first");
  EXPECT_EQ(str_of(int_at(base - 3)), "bob@example.org");
  EXPECT_EQ(int_at(base - 4), 12);
  EXPECT_EQ(str_of(int_at(base - 5)), "second");
  EXPECT_EQ(mem_count, BUMP_BASE) << "the mail box takes no bump cells";

  // The box holds thirty mails; the next one is refused.
  for (int64_t n = kept + 2; n < 30; ++n) EXPECT_EQ(run1(Op::MAIL_SEND, {S("c@example.org"), 0, 0}), 1) << n;
  EXPECT_EQ(run1(Op::MAIL_SEND, {S("c@example.org"), 0, 0}), -1);
  EXPECT_EQ(run(Op::MAIL_LIST, {0})[1], 30);

  // Thirty mails need ninety cells, so ten are too few and the list is refused without moving
  // heap_ptr.
  heap_ptr = mem_count + 10;  // no room for the list
  EXPECT_EQ(run(Op::MAIL_LIST, {0}), (V{-1, 0}));
  EXPECT_EQ(heap_ptr, mem_count + 10);
}

// MAIL_SEND2 through a fake mail command that records its arguments and its input.
class MailCommand : public SimServices {
 protected:
  void SetUp() override {
    SimServices::SetUp();
    saved_path_ = getenv("PATH") ? getenv("PATH") : "";
    // The script finds its own directory through $0, writes each argument in brackets to args and
    // its standard input to input, and exits with MAIL_FAKE_STATUS, or 0 when that is unset.
    write_script(dir / "mail",
                 "d=$(dirname \"$0\")\n"
                 "for a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$d/args\"\n"
                 "cat > \"$d/input\"\n"
                 "exit ${MAIL_FAKE_STATUS:-0}\n");
    // The scratch directory comes first so the fake wins over an installed mail command; the
    // system directories stay for dirname and cat.
    setenv("PATH", (dir.path() + ":/usr/bin:/bin").c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", saved_path_.c_str(), 1);
    unsetenv("MAIL_FAKE_STATUS");
    SimServices::TearDown();
  }
  ScratchDir dir;
  std::string saved_path_;
};

TEST_F(MailCommand, SendsThroughTheCommandWithoutAShell) {
  EXPECT_EQ(run1(Op::MAIL_SEND2, {S("ann@example.org"), S("Status report"), S("all good (100 percent)")}), 1);
  // The -- ends the options, so the recipient after it cannot be read as one; the brackets show
  // that the subject stayed a single argument.
  EXPECT_EQ(read_bytes(dir / "args"), "[-s][Status report][--][ann@example.org]");
  EXPECT_EQ(read_bytes(dir / "input"), "all good (100 percent)\n");
  setenv("MAIL_FAKE_STATUS", "3", 1);
  EXPECT_EQ(run1(Op::MAIL_SEND2, {S("ann@example.org"), S("s"), S("b")}), -1);
}

TEST_F(MailCommand, RefusedMessagesStartNothing) {
  int64_t ok = S("fine");
  struct Case {
    const char* what;
    int64_t to, subj, body;
  } cases[] = {
      {"recipient not a string", 5, ok, ok},
      {"body not a string", S("a@b.c"), ok, 5},
      {"quote in the subject", S("a@b.c"), S("it's"), ok},
      {"semicolon in the body", S("a@b.c"), ok, S("x; rm -rf ~")},
      {"recipient that reads as an option", S("-fexample"), ok, ok},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run1(Op::MAIL_SEND2, {c.to, c.subj, c.body}), -1) << c.what;
    // The script creates args when it runs, so the file's absence shows that the command was not
    // started.
    EXPECT_FALSE(host_fixture::exists(dir / "args")) << c.what;
  }
  setenv("PATH", "/nonexistent", 1);
  EXPECT_EQ(run1(Op::MAIL_SEND2, {S("a@b.c"), ok, ok}), -1) << "no mail command";
}

}  // namespace
