// Run-length packing, the keyed trit transform, digests, text forms, snapshots and backup.
#include <string>
#include <vector>

#include "host_fixture.h"

namespace {

using namespace host_fixture;

// put and cells move plain integers in and out of machine memory, so the tests can state whole
// ranges as vectors. Cube headers are not visible through them and are checked on memory directly.
class CodecOps : public testing::Test {
 protected:
  void SetUp() override { reset_machine(); }
  void put(int64_t at, const std::vector<int64_t>& vs) {
    for (size_t i = 0; i < vs.size(); ++i) *mem_at(static_cast<int32_t>(at + i)) = int_to_cube(vs[i]);
  }
  std::vector<int64_t> cells(int64_t at, size_t n) {
    std::vector<int64_t> out;
    for (size_t i = 0; i < n; ++i) out.push_back(int_at(at + static_cast<int64_t>(i)));
    return out;
  }
};

// Far enough apart that source and output do not meet, except where a test overlaps them on
// purpose.
constexpr int64_t SRC = 20000, DST = 30000;

TEST_F(CodecOps, CompressWritesCountValuePairs) {
  // The result is the number of cells written, two per run. A count stops at 127, so 200 equal
  // cells become runs of 127 and 73.
  struct Case {
    std::vector<int64_t> in, stream;
  } cases[] = {
      {{5, 5, 5, 7}, {3, 5, 1, 7}},
      {std::vector<int64_t>(200, -9), {127, -9, 73, -9}},
      {{1, 2, 2}, {1, 1, 2, 2}},
      {{4}, {1, 4}},
  };
  for (const Case& c : cases) {
    put(SRC, c.in);
    EXPECT_EQ(one(Op::COMPRESS, {SRC, static_cast<int64_t>(c.in.size()), DST}),
              static_cast<int64_t>(c.stream.size()));
    EXPECT_EQ(cells(DST, c.stream.size()), c.stream);
    // and back
    EXPECT_EQ(one(Op::DECOMPRESS, {DST, static_cast<int64_t>(c.stream.size()), DST + 1000}),
              static_cast<int64_t>(c.in.size()));
    EXPECT_EQ(cells(DST + 1000, c.in.size()), c.in);
  }
  EXPECT_EQ(one(Op::COMPRESS, {SRC, 0, DST}), 0);
}

TEST_F(CodecOps, DecompressSkipsBadPairsAndOddCells) {
  // The pairs are (2, 8), (0, 5), (-3, 6) and (1, 4). Just the first and last produce cells,
  // giving 8, 8, 4; the fourth output cell keeps its zero.
  put(SRC, {2, 8, 0, 5, -3, 6, 1, 4, 99});  // a zero and a negative count, then a lone cell
  put(DST, {0, 0, 0, 0});
  EXPECT_EQ(one(Op::DECOMPRESS, {SRC, 9, DST}), 3);
  EXPECT_EQ(cells(DST, 4), (std::vector<int64_t>{8, 8, 4, 0}));
  EXPECT_EQ(one(Op::DECOMPRESS, {SRC, 1, DST}), 0);
}

// Written as if the source were read first.
TEST_F(CodecOps, OverlappingRanges) {
  put(SRC, {1, 2, 3, 4});
  // Compressing in place doubles the data here: writing the first pair 1, 1 would destroy the 2 in
  // the next cell if it had not been read already.
  EXPECT_EQ(one(Op::COMPRESS, {SRC, 4, SRC}), 8);
  EXPECT_EQ(cells(SRC, 8), (std::vector<int64_t>{1, 1, 1, 2, 1, 3, 1, 4}));
  put(SRC, {2, 7, 2, 8});
  // The first run writes 7 over cells 1 and 2, and cell 2 holds the count of the second pair, so
  // this also needs the source kept aside.
  EXPECT_EQ(one(Op::DECOMPRESS, {SRC, 4, SRC + 1}), 4);
  EXPECT_EQ(cells(SRC, 5), (std::vector<int64_t>{2, 7, 7, 8, 8}));
}

TEST_F(CodecOps, RangesLeavingMemoryAreRefusedWhole) {
  int64_t end = MEM_MAX;
  // Markers in the last two cells: a refused call must not process the part that would have
  // fitted, such as the one valid cell in the case starting at end - 1.
  put(end - 2, {6, 6});
  put(DST, {0});
  struct Case {
    const char* what;
    Op op;
    int64_t a, n, b;
  } cases[] = {
      {"negative source", Op::COMPRESS, -1, 3, DST},
      {"source past the end", Op::COMPRESS, end - 2, 3, DST},
      {"output past the end", Op::COMPRESS, SRC, 4, end - 3},
      {"negative output", Op::COMPRESS, SRC, 4, -8},
      {"stream past the end", Op::DECOMPRESS, end - 2, 4, DST},
      {"output outside", Op::DECOMPRESS, SRC, 2, end + 1},
      {"cells past the end", Op::ENCRYPT, end - 1, 2, 5},
      {"negative cells", Op::ENCRYPT, -2, 3, 5},
  };
  put(SRC, {1, 2, 3, 4});
  for (const Case& c : cases) EXPECT_EQ(one(c.op, {c.a, c.n, c.b}), -1) << c.what;
  EXPECT_EQ(cells(end - 2, 2), (std::vector<int64_t>{6, 6}));
  EXPECT_EQ(int_at(DST), 0);
}

TEST_F(CodecOps, DecompressStopsAtTheEndOfMemory) {
  // Unlike a bad start address, a run that is too long is cut at the end of memory, and the result
  // counts the five cells written. The count is larger than 32 bits can hold, so narrowing it
  // first would go wrong.
  put(SRC, {100000000000, 3});
  int64_t dst = MEM_MAX - 5;
  EXPECT_EQ(one(Op::DECOMPRESS, {SRC, 2, dst}), 5);
  EXPECT_EQ(cells(dst, 5), (std::vector<int64_t>(5, 3)));
}

TEST_F(CodecOps, EncryptTwiceRestoresTritsUnderNonZeroKeyTrits) {
  const std::vector<int64_t> plain = {12345, -987654, 0, 141214768240, 3};
  Cube key = int_to_cube(-4242424242);
  for (int key_byte_type : {VT_NUMBER, VT_CHAR}) {
    key.t[HDR_TYPE] = static_cast<int8_t>(key_byte_type);  // the header takes no part
    put(SRC, plain);
    // The transform is its own inverse, so there is no separate decrypting opcode here: the second
    // round undoes the first.
    for (int round = 0; round < 2; ++round) {
      sp = 0;
      push_all({SRC, static_cast<int64_t>(plain.size())});
      push(key);
      exec_opcode(Op::ENCRYPT);
      EXPECT_EQ(stack_ints(), (std::vector<int64_t>{static_cast<int64_t>(plain.size())}));
    }
    for (size_t i = 0; i < plain.size(); ++i) {
      // Cell i is combined with key + i + 1. A nonzero trit of that sum gives the plain trit back
      // after two rounds; a zero trit leaves 0, so those positions are cleared in the expected
      // cube.
      Cube s = cube_add(key, int_to_cube(static_cast<int64_t>(i) + 1));
      Cube want = int_to_cube(plain[i]);
      for (int t = 0; t < VALUE_TRITS; ++t)
        if (s.t[t] == 0) want.t[t] = 0;
      EXPECT_EQ(memcmp(memory[SRC + i].t, want.t, sizeof want.t), 0) << i;
    }
  }
  put(SRC, {5});
  EXPECT_EQ(one(Op::ENCRYPT, {SRC, 0, 1}), 0);
  // A count of zero or below is returned as it came and no cell is touched.
  EXPECT_EQ(one(Op::ENCRYPT, {SRC, -4, 1}), -4);
  EXPECT_EQ(int_at(SRC), 5);
}

TEST_F(CodecOps, Sha256) {
  EXPECT_EQ(str_of(one(Op::SHA256, {S("abc")})),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(str_of(one(Op::SHA256, {S("")})),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // The NUL is hashed too, so the stored length counts and not the C string length.
  EXPECT_EQ(str_of(one(Op::SHA256, {str_new("a\0b", 3)})),  // every stored byte
            "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138");
  EXPECT_EQ(one(Op::SHA256, {17}), -1);
}

TEST_F(CodecOps, TextForms) {
  struct Case {
    int64_t v;
    const char* text;
  } ints[] = {{0, "0"}, {-42, "-42"}, {141214768240, "141214768240"}};
  for (const Case& c : ints) EXPECT_EQ(str_of(one(Op::SERIALIZE, {c.v})), c.text);

  struct Word {
    std::string letters;
    // T reads as 1, A as -1 and other letters as 0. The first 27 letters fill the cube, header
    // included, and the rest is ignored.
    int8_t first, type, kind;
  } words[] = {
      {std::string(27, 'O'), 0, 0, 0},
      {"T" + std::string(23, 'O') + "OTT", 1, 1, 1},
      {"A" + std::string(23, 'x') + "xAT" + "extra", -1, -1, 1},
  };
  for (const Word& w : words) {
    sp = 0;
    push_int(S(w.letters));
    exec_opcode(Op::DESERIALIZE);
    ASSERT_EQ(sp, 1);
    EXPECT_EQ(stack[0].t[0], w.first) << w.letters;
    EXPECT_EQ(stack[0].t[HDR_TYPE], w.type) << w.letters;
    EXPECT_EQ(stack[0].t[HDR_KIND], w.kind) << w.letters;
  }
  int64_t short_word = S(std::string(26, 'T'));
  // With 26 letters the word cannot fill a cube, so the operand comes back unchanged, as a number
  // does.
  EXPECT_EQ(one(Op::DESERIALIZE, {short_word}), short_word);
  EXPECT_EQ(one(Op::DESERIALIZE, {123}), 123);
}

TEST_F(CodecOps, SnapshotCopiesCellsDownTheHeap) {
  put(SRC, {7, 8, 9});
  memory[SRC].t[HDR_TYPE] = VT_CHAR;
  int32_t h = heap_ptr;
  EXPECT_EQ(one(Op::SNAPSHOT, {SRC, 3}), h);
  EXPECT_EQ(heap_ptr, h - 3);
  // The heap grows downward: the first cell lands at h, the next at h - 1, so reading upward gives
  // the source reversed. Users of a snapshot must step down from the returned address.
  EXPECT_EQ(cells(h - 2, 3), (std::vector<int64_t>{9, 8, 7}));
  EXPECT_EQ(memory[h].t[HDR_TYPE], VT_CHAR) << "copied whole";
  EXPECT_EQ(one(Op::SNAPSHOT, {SRC, 0}), h - 3);
  EXPECT_EQ(heap_ptr, h - 3);
  // Two free cells for three: nothing is copied and heap_ptr stays, so the heap cannot run into
  // the bump region.
  heap_ptr = mem_count + 2;
  EXPECT_EQ(one(Op::SNAPSHOT, {SRC, 3}), -1);
  EXPECT_EQ(heap_ptr, mem_count + 2);
}

TEST_F(CodecOps, BackupCopiesFiles) {
  ScratchDir dir;
  write_bytes(dir / "a", "payload");
  EXPECT_EQ(one(Op::BACKUP, {S(dir / "a"), S(dir / "b")}), 1);
  EXPECT_EQ(read_bytes(dir / "b"), "payload");
  EXPECT_EQ(one(Op::RESTORE, {S(dir / "b"), S(dir / "c")}), 1);
  EXPECT_EQ(read_bytes(dir / "c"), "payload");
  EXPECT_EQ(one(Op::BACKUP, {S(dir / "missing"), S(dir / "d")}), -1);
  // A missing source must be noticed before the destination is left behind as an empty file.
  EXPECT_FALSE(exists(dir / "d"));
}

}  // namespace
