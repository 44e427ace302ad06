// The fused runs of map accesses (a struct's field read from a local, a store made as a
// statement) against the reference loop: each program runs fused and then with every cell
// on its own through the dispatcher's frame, and both must leave the same machine state.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/maps.h"
#include "core/opcodes.h"
#include "core/strpool.h"
#include "core/tfloat.h"
#include "engine/fast/fast_tiers.h"
#include "isa/arrays.h"
#include "isa/calls.h"
#include "vm_fixture.h"

namespace {

// The maps' blocks lie at the top of the heap, the locals at the frame.
constexpr int32_t MAP_A = HEAP_TOP_INIT, MAP_B = HEAP_TOP_INIT - MAP_BLOCK_CELLS;
// Cell ranges compared after a run: the low globals, the first frame slots and four map blocks.
// Blocks reach downward from HEAP_TOP_INIT, hence the end one past it. A case that should show a
// difference has to leave it in these cells, on the stack or in the other state of the snapshot.
constexpr int32_t WATCHED[][2] = {
    {0, 16}, {BUMP_BASE, BUMP_BASE + 16}, {HEAP_TOP_INIT - 4 * MAP_BLOCK_CELLS, HEAP_TOP_INIT + 1}};
constexpr int64_t BIG_KEY = SIXTEEN_TRITS_MAX + 5;  // seventeen trits

// One program with its starting state. name is a bare pointer, so its text must outlive the case;
// generated names are therefore held in static vectors. prepare may be empty, and it runs twice,
// once for each way of executing, so it must build the same state both times.
struct RunCase {
  const char* name;
  std::vector<Cube> cells;
  std::function<void()> prepare;  // maps, locals and stack before the run
  uint8_t first_run;              // the fused run expected at cell 0
};

// Each call begins with a fresh machine, so nothing carries over from the fused run to the single
// one. prepare has to come after fresh_machine, since it allocates map blocks and strings at the
// addresses and handles the cells already name.
MachineSnapshot run_case(const RunCase& c, bool fused) {
  fresh_machine(WATCHED, true);
  if (c.prepare) c.prepare();
  load_cells(c.cells);
  std::string messages = execute_messages(fused);
  MachineSnapshot s = snapshot_machine(WATCHED);
  s.messages = messages;
  return s;
}

// A string is created at each call, even for a text made before. Cases count on the handles this
// gives: the first string of a run is STR_HANDLE_BASE, the second one above it.
Cube str_cube(const char* s) { return int_to_cube(str_new(s, static_cast<int64_t>(strlen(s)))); }
// Changes the header alone; the value trits stay, so a run that compares only those would take the
// cube for the plain integer.
Cube typed(Cube c, int8_t type) {
  c.t[HDR_TYPE] = type;
  return c;
}
Cube odd_trit(Cube c) {
  // A trit byte holds -1, 0 or 1 in an integer; the 2 makes a cube that a shortcut for plain
  // integers must not accept.
  c.t[2] = 2;
  return c;
}

// A struct at m: its type under the key 0, then the fields 5, 7, -4 and BIG_KEY.
void make_struct(int64_t m, int64_t base) {
  // m must be the address the next block gets, or the helper stops here. A fatal assertion returns
  // from this function only, and the caller goes on.
  ASSERT_EQ(map_block_new(), m);
  map_store(m, data(0), data(1348532163));
  // A field holds base + key: with base 100 the fields 5, 7 and -4 hold 105, 107 and 96.
  for (int64_t k : {int64_t{5}, int64_t{7}, int64_t{-4}, BIG_KEY}) map_store(m, data(k), data(base + k));
}
void struct_in_slot(int32_t slot) {
  make_struct(MAP_A, 100);
  memory[BUMP_BASE + slot] = data(MAP_A);
}
// The address of the key cell of key's home slot. Slots take two cells counted down from m, with
// the value one cell below its key, so home_of(m, k) - 1 is the value cell. It says nothing of
// keys that were pushed past their home by a collision.
int64_t home_of(int64_t m, int64_t key) { return m - 2 * map_field_hash(data(key)); }

// Field reads: LOAD_FP LOAD [k] HASH_GET for slot 0, LOAD_FP [s] ADD LOAD [k] HASH_GET for s.
void read_field(std::vector<Cube>& to, int32_t slot, const Cube& key) {
  // Slot 0 is the frame pointer itself, so its form has no offset and no ADD; the two spellings
  // are different cell patterns for the fused run to recognise.
  if (slot == 0)
    to.insert(to.end(), {op(Op::LOAD_FP), op(Op::LOAD)});
  else
    to.insert(to.end(), {op(Op::LOAD_FP), data(slot), op(Op::ADD), op(Op::LOAD)});
  to.insert(to.end(), {key, op(Op::HASH_GET)});
}
std::vector<Cube> reads(int32_t slot, std::initializer_list<Cube> keys) {
  std::vector<Cube> cells;
  for (const Cube& k : keys) read_field(cells, slot, k);
  // The values read are not popped, so at the halt they lie on the stack and are compared with the
  // rest of the state.
  cells.push_back(op(Op::HALT));
  return cells;
}
// slot 0's field k = v, as a statement.
void write_field(std::vector<Cube>& to, int64_t k, int64_t v) {
  // HASH_SET leaves a cell behind, which the POP drops; the pair is what makes the store a
  // statement.
  to.insert(to.end(), {op(Op::LOAD_FP), op(Op::LOAD), data(k), data(v), op(Op::HASH_SET), op(Op::POP)});
}

// Map A with twice a block's keys, read until it has its index, in the local of slot 0.
void indexed_map_in_local() {
  ASSERT_EQ(map_block_new(), MAP_A);
  for (int64_t k = 1; k <= 2 * MAP_SLOTS; ++k) map_store(MAP_A, data(k), data(k + 1));
  // The index is built by lookups, not by stores, hence the repeated rounds. The bound of 20 ends
  // the loop if no index appears, and the assertion below then reports it.
  for (int round = 0; round < 20 && !map_indexed(MAP_A); ++round)
    for (int64_t k = 1; k <= 2 * MAP_SLOTS; ++k) map_lookup(MAP_A, data(k));
  ASSERT_TRUE(map_indexed(MAP_A));
  memory[BUMP_BASE] = data(MAP_A);
}

std::vector<RunCase> field_read_cases() {
  return {
      {"fields at their home slots, from slot 0", reads(0, {data(5), data(7), data(-4), data(BIG_KEY)}),
       [] { struct_in_slot(0); }, SUPER_FIELD_GET},
      {"fields from slot 3", reads(3, {data(7), data(5)}), [] { struct_in_slot(3); }, SUPER_FIELD_GET},
      {"an absent field reads -1", reads(0, {data(6), data(9)}), [] { struct_in_slot(0); }, SUPER_FIELD_GET},
      {"colliding keys: the second lies past its home slot", reads(0, {data(729), data(1)}),
       [] {
         struct_in_slot(0);
         // Keys 1 and 729 share a home slot. 1 is stored first and takes it, so 729 lies further
         // on and a read that looks at the home slot alone would miss it.
         map_store(MAP_A, data(1), data(11));
         map_store(MAP_A, data(729), data(22));
       },
       SUPER_FIELD_GET},
      {"a key of another type reads the integer's field",
       reads(0, {typed(data(5), VT_CHAR), typed(data(7), VT_CELL)}), [] { struct_in_slot(0); },
       SUPER_FIELD_GET},
      {"a key cell overwritten behind the map's back", reads(0, {data(5), data(6), data(7)}),
       [] {
         struct_in_slot(0);
         // These writes go round map_store. The home slot of 5 now says 6 and that of 7 holds a
         // byte of 2, so a fused read has to compare the key cell on the spot rather than trust
         // what was stored earlier.
         cell_write(home_of(MAP_A, 5), data(6));
         cell_write(home_of(MAP_A, 7), odd_trit(data(7)));
       },
       SUPER_FIELD_GET},
      {"a map of two blocks: keys in the second", reads(0, {data(730), data(1), data(MAP_SLOTS + 2)}),
       [] {
         ASSERT_EQ(map_block_new(), MAP_A);
         // More keys than one block has slots, so the last ones end up in a second block; key k
         // holds 3 * k.
         for (int64_t k = 1; k <= MAP_SLOTS + 2; ++k) map_store(MAP_A, data(k), data(3 * k));
         memory[BUMP_BASE] = data(MAP_A);
       },
       SUPER_FIELD_GET},
      {"an indexed map", reads(0, {data(3), data(MAP_SLOTS + 40), data(5000)}), indexed_map_in_local,
       SUPER_FIELD_GET},
      // Locals that name no map.
      {"a local of 0", reads(0, {data(5)}), [] { memory[BUMP_BASE] = data(0); }, SUPER_FIELD_GET},
      {"a negative local", reads(0, {data(5)}), [] { memory[BUMP_BASE] = data(-MAP_A); }, SUPER_FIELD_GET},
      {"a local past memory", reads(0, {data(5)}), [] { memory[BUMP_BASE] = data(MEM_CELL_LIMIT + 10); },
       SUPER_FIELD_GET},
      {"a local low enough that the home slot lies below memory", reads(0, {data(5), data(-4)}),
       [] { memory[BUMP_BASE] = data(3); }, SUPER_FIELD_GET},
      {"a local with a byte outside one trit", reads(0, {data(5)}),
       [] {
         struct_in_slot(0);
         memory[BUMP_BASE] = odd_trit(data(MAP_A));
       },
       SUPER_FIELD_GET},
      {"a local with a float's header", reads(0, {data(5)}),
       [] {
         struct_in_slot(0);
         memory[BUMP_BASE] = typed(data(MAP_A), VT_TFLOAT);
       },
       SUPER_FIELD_GET},
      {"a frame past memory", reads(2, {data(5)}), [] { frame_ptr = MEM_CELL_LIMIT - 1; }, SUPER_FIELD_GET},
      {"a stack with room for one cell", reads(0, {data(5)}),
       [] {
         struct_in_slot(0);
         // One cell is free. A field read needs two, for the map and the key, so the push of the
         // key overflows, and both ways of running must report and recover alike.
         for (sp = 0; sp < STACK_SIZE - 1; ++sp) stack[sp] = data(sp);
       },
       SUPER_FIELD_GET},
      // Keys whose walk may not stop at their home slot read through the opcode.
      {"the type key 0", reads(0, {data(0), data(5)}), [] { struct_in_slot(0); }, SUPER_LOCAL_LOAD},
      {"the key that stands for 0", reads(0, {data(MAP_ZERO_KEY), data(5)}), [] { struct_in_slot(0); },
       SUPER_LOCAL_LOAD},
      {"a string key",
       {op(Op::LOAD_FP), op(Op::LOAD), data(STR_HANDLE_BASE), op(Op::HASH_GET), op(Op::HALT)},
       [] {
         struct_in_slot(0);
         // The first string of the run gets the handle STR_HANDLE_BASE, the very number the cells
         // above push as their key.
         map_store(MAP_A, str_cube("x"), data(42));
       },
       SUPER_LOCAL_LOAD},
      {"a key with a byte outside one trit", reads(0, {odd_trit(data(5)), data(5)}),
       [] { struct_in_slot(0); }, SUPER_LOCAL_LOAD},
  };
}

std::vector<RunCase> field_write_cases() {
  std::vector<RunCase> all;
  {
    // A read, a store statement to the same field, a read, a STORE into its value cell, a read.
    std::vector<Cube> cells;
    read_field(cells, 0, data(5));
    write_field(cells, 5, 99);
    read_field(cells, 0, data(5));
    // STORE takes the value and then the address. This one overwrites the value cell of field 5
    // with 77 behind the map's back, so the read after it must give 77 and not the 99 stored as a
    // field.
    cells.insert(cells.end(), {data(77), data(home_of(MAP_A, 5) - 1), op(Op::STORE)});
    read_field(cells, 0, data(5));
    write_field(cells, 6, 66);  // a new field
    read_field(cells, 0, data(6));
    cells.push_back(op(Op::HALT));
    all.push_back({"a field written between reads", cells, [] { struct_in_slot(0); }, SUPER_FIELD_GET});
  }
  {
    // A field less a local, the local then given the same value bytes as a character.
    std::vector<Cube> cells;
    // Field 5 less the local in slot 3. The first time it is 105 - 9 = 96 with an integer local.
    const std::vector<Cube> field_less_local = {op(Op::LOAD_FP),  op(Op::LOAD),    data(5),
                                                op(Op::HASH_GET), op(Op::LOAD_FP), data(3),
                                                op(Op::ADD),      op(Op::LOAD),    op(Op::SUB)};
    cells.insert(cells.end(), field_less_local.begin(), field_less_local.end());
    // Copies cell 70 into slot 3: the same value 9, now typed as a character. A run that
    // remembered the local by its value bytes would not notice the change of type before the
    // second subtraction.
    cells.insert(cells.end(), {data(70), op(Op::LOAD), op(Op::LOAD_FP), data(3), op(Op::ADD), op(Op::STORE)});
    cells.insert(cells.end(), field_less_local.begin(), field_less_local.end());
    cells.push_back(op(Op::HALT));
    all.push_back({"a local retyped between reads", cells,
                   [] {
                     struct_in_slot(0);
                     memory[BUMP_BASE + 3] = data(9);
                     memory[70] = typed(data(9), VT_CHAR);
                   },
                   SUPER_FIELD_LOCAL_OP});
  }
  {
    // The local rebound to another struct between two reads.
    std::vector<Cube> cells;
    read_field(cells, 0, data(7));
    // Writes MAP_B into slot 0, so field 7 reads 107 before and 507 after. A map address kept from
    // the first read would give 107 twice.
    cells.insert(cells.end(), {data(MAP_B), op(Op::LOAD_FP), op(Op::STORE)});
    read_field(cells, 0, data(7));
    cells.push_back(op(Op::HALT));
    all.push_back({"the local replaced between reads", cells,
                   [] {
                     struct_in_slot(0);
                     make_struct(MAP_B, 500);
                   },
                   SUPER_FIELD_GET});
  }
  // Builds a prepare step that sets up the maps and then pushes the given cubes. The cubes are
  // copied into a vector because the storage behind an initializer_list is gone by the time the
  // step runs.
  const auto set_pop = [](std::initializer_list<Cube> stacked, std::function<void()> maps) {
    return [stacked = std::vector<Cube>(stacked), maps] {
      if (maps) maps();
      for (const Cube& c : stacked) stack[sp++] = c;
    };
  };
  // The map, key and value are already on the stack when the program starts, so the fused store
  // begins at cell 0 without the loads that would normally precede it.
  const std::vector<Cube> store = {op(Op::HASH_SET), op(Op::POP), op(Op::HALT)};
  const auto full_map = [] {
    ASSERT_EQ(map_block_new(), MAP_A);
    // One key for each slot of the block, so the later store of key 5000 finds no room and has to
    // add a block.
    for (int64_t k = 1; k <= MAP_SLOTS; ++k) map_store(MAP_A, data(k), data(k));
  };
  const std::vector<RunCase> listed = {
      {"a store at the home slot", store,
       set_pop({data(MAP_A), data(7), data(-70)}, [] { struct_in_slot(0); }), SUPER_MAP_SET_POP},
      {"a store of a new key", store, set_pop({data(MAP_A), data(8), data(80)}, [] { struct_in_slot(0); }),
       SUPER_MAP_SET_POP},
      {"a store that hangs a block", store, set_pop({data(MAP_A), data(5000), data(1)}, full_map),
       SUPER_MAP_SET_POP},
      {"a store by a string key", store,
       set_pop({data(MAP_A), data(STR_HANDLE_BASE), data(3)},
               [] {
                 // The string made after the struct takes the handle STR_HANDLE_BASE and is not
                 // yet a key of the map, so the store adds a field.
                 struct_in_slot(0);
                 str_cube("x");
               }),
       SUPER_MAP_SET_POP},
      {"a store by a key with an odd byte", store,
       set_pop({data(MAP_A), odd_trit(data(5)), data(3)}, [] { struct_in_slot(0); }), SUPER_MAP_SET_POP},
      {"a store into a map past memory", store,
       set_pop({data(MEM_CELL_LIMIT + 3), data(5), data(3)}, nullptr), SUPER_MAP_SET_POP},
      {"a store with a map of odd bytes", store,
       set_pop({odd_trit(data(MAP_A)), data(5), data(3)}, [] { struct_in_slot(0); }), SUPER_MAP_SET_POP},
      {"a store on a stack of two cells", store, set_pop({data(5), data(3)}, [] { struct_in_slot(0); }),
       SUPER_MAP_SET_POP},
      {"a store on an empty stack", store, nullptr, SUPER_MAP_SET_POP},
  };
  all.insert(all.end(), listed.begin(), listed.end());
  return all;
}

// An operand of a case table: what it is, and how its cube is made.
struct Operand {
  // make is called while a case is prepared, not when the table is built: a string belongs to the
  // machine it was created in, and a fresh machine is set up before each run.
  const char* what;
  std::function<Cube()> make;
};

// A field read, then an operator with the value below it or with an immediate: every operator
// over operands of every kind the bodies treat apart (plain, past the handle floor, a string,
// a float, a character, a product that overflows) and a field that is not at its home slot.
std::vector<RunCase> field_op_cases() {
  const std::vector<Operand> operands = {
      {"7", [] { return data(7); }},
      {"-300", [] { return data(-300); }},
      {"7000, of nine trits", [] { return data(7000); }},
      {"-19999, of ten trits", [] { return data(-19999); }},
      {"a byte of 2 among ten trits", [] { return odd_trit(data(9000)); }},
      {"the handle floor", [] { return data(STR_HANDLE_FLOOR); }},
      {"a large value", [] { return data(40000000000); }},
      {"a string", [] { return str_cube("ab"); }},
      {"a float", [] { return tfloat_from_double(2.5); }},
      {"a character", [] { return typed(data(97), VT_CHAR); }},
  };
  const Op ops[] = {Op::ADD, Op::SUB, Op::MUL, Op::LT, Op::GTE, Op::NEQ};
  std::vector<RunCase> all;
  static std::vector<std::string> names;  // the cases keep pointers to their names
  names.clear();
  // The cases point into these strings, so the vector must not grow and move them. The count is 6
  // operators * 10 fields * (10 values below + 10 locals + 2 immediates) = 1320. A second call
  // clears the names, so the cases of an earlier call must be finished with by then.
  names.reserve(std::size(ops) * operands.size() * (2 * operands.size() + 2));
  for (Op o : ops) {
    for (const Operand& field : operands) {
      // Replaces field 5 with the operand under test. The copy of make is held in the lambda,
      // which outlives the operand table.
      const auto with_field = [make = field.make] {
        struct_in_slot(0);
        map_store(MAP_A, data(5), make());
      };
      // The other operand is pushed before the run and the field on top of it, so the operation is
      // below OP field; for SUB, LT and GTE the order matters.
      for (const Operand& below : operands) {
        names.push_back(std::string(opcode_info(op_num(o)).en) + ": " + below.what + " below the field " +
                        field.what);
        std::vector<Cube> cells;
        read_field(cells, 0, data(5));
        cells.insert(cells.end(), {op(o), op(Op::HALT)});
        all.push_back({names.back().c_str(), cells,
                       [with_field, make = below.make] {
                         with_field();
                         stack[sp++] = make();
                       },
                       SUPER_FIELD_OP});
      }
      // Here the field comes first and the local from slot 3 second, so the operation is field OP
      // local, the reverse of the cases above.
      for (const Operand& local : operands) {
        names.push_back(std::string(opcode_info(op_num(o)).en) + ": the field " + field.what +
                        " and a local " + local.what);
        std::vector<Cube> cells;
        read_field(cells, 0, data(5));
        cells.insert(cells.end(), {op(Op::LOAD_FP), data(3), op(Op::ADD), op(Op::LOAD), op(o), op(Op::HALT)});
        all.push_back({names.back().c_str(), cells,
                       [with_field, make = local.make] {
                         with_field();
                         memory[BUMP_BASE + 3] = make();
                       },
                       SUPER_FIELD_LOCAL_OP});
      }
      for (int64_t k : {int64_t{3}, int64_t{-2}}) {
        names.push_back(std::string(opcode_info(op_num(o)).en) + ": the field " + field.what + " and " +
                        std::to_string(k));
        std::vector<Cube> cells;
        read_field(cells, 0, data(5));
        cells.insert(cells.end(), {data(k), op(o), op(Op::HALT)});
        all.push_back({names.back().c_str(), cells, with_field, SUPER_FIELD_IMM_OP});
      }
    }
  }
  std::vector<Cube> past_home, absent, alone;
  // Used with 1 and 729 in the map: 1 holds their common home slot, so the field is found further
  // on, and the ADD then takes the 1 pushed below it.
  read_field(past_home, 0, data(729));
  past_home.insert(past_home.end(), {op(Op::ADD), op(Op::HALT)});
  // The struct has no field 6, so the read gives -1 and the product with 4 is -4.
  read_field(absent, 0, data(6));
  absent.insert(absent.end(), {data(4), op(Op::MUL), op(Op::HALT)});
  // SUB with one cell on the stack, which underflows; the same cells also serve the case where the
  // field read itself has too little room.
  read_field(alone, 0, data(5));
  alone.insert(alone.end(), {op(Op::SUB), op(Op::HALT)});
  std::vector<Cube> local_after;
  read_field(local_after, 0, data(5));
  local_after.insert(local_after.end(),
                     {op(Op::LOAD_FP), data(3), op(Op::ADD), op(Op::LOAD), op(Op::GT), op(Op::HALT)});
  const std::vector<RunCase> listed = {
      {"a field past its home slot", past_home,
       [] {
         struct_in_slot(0);
         map_store(MAP_A, data(1), data(10));
         map_store(MAP_A, data(729), data(20));
         stack[sp++] = data(1);
       },
       SUPER_FIELD_OP},
      {"an absent field", absent, [] { struct_in_slot(0); }, SUPER_FIELD_IMM_OP},
      {"nothing below the field", alone, [] { struct_in_slot(0); }, SUPER_FIELD_OP},
      {"a stack with room for two cells before a local's load", local_after,
       [] {
         struct_in_slot(0);
         // Two cells are free. The field read uses both and gives one back, LOAD_FP takes it, and
         // the push of slot number 3 overflows. The overflow thus falls inside the local's load,
         // after the field was read without trouble.
         for (sp = 0; sp < STACK_SIZE - 2; ++sp) stack[sp] = data(sp);
       },
       SUPER_FIELD_LOCAL_OP},
      {"a local past memory", local_after, [] { frame_ptr = MEM_CELL_LIMIT - 2; }, SUPER_FIELD_LOCAL_OP},
      {"a stack with room for one cell", alone,
       [] {
         struct_in_slot(0);
         for (sp = 0; sp < STACK_SIZE - 1; ++sp) stack[sp] = data(sp);
       },
       SUPER_FIELD_OP},
  };
  all.insert(all.end(), listed.begin(), listed.end());
  return all;
}

// `a.f = b.g OP c.h` (second is a key) or `a.f = b.g OP k` (imm): the locals a, b and c in
// slots 0 and 2.
struct Assign {
  // One assignment statement. second is a key when two_fields is set and the immediate itself
  // otherwise; second_slot counts only in the first case. k_first needs two_fields to be false, as
  // second is then pushed as a plain value ahead of the field.
  int32_t target_slot;
  int64_t target_key;
  int32_t first_slot;
  Cube first_key;
  int32_t second_slot;
  Cube second;
  bool two_fields;
  Op o;
  bool k_first = false;  // `a.f = k OP b.g`
};
// The assignment alone, appended to cells.
void assign_statement(std::vector<Cube>& cells, const Assign& a) {
  read_field(cells, a.target_slot, data(a.target_key));
  // Dropping the HASH_GET leaves the map and the key of the target on the stack, below the
  // operands, where the closing HASH_SET finds them.
  cells.pop_back();  // the key stays pushed
  // Pushed before the field is read, so that the immediate is the left operand: 0 and SUB give 0 -
  // field.
  if (a.k_first) cells.push_back(a.second);
  read_field(cells, a.first_slot, a.first_key);
  if (a.two_fields)
    read_field(cells, a.second_slot, a.second);
  else if (!a.k_first)
    cells.push_back(a.second);
  cells.insert(cells.end(), {op(a.o), op(Op::HASH_SET), op(Op::POP)});
}
std::vector<Cube> assign_cells(const Assign& a) {
  std::vector<Cube> cells;
  assign_statement(cells, a);
  // The fields read back.
  for (int64_t k : {int64_t{5}, int64_t{7}, int64_t{-4}, int64_t{8}}) read_field(cells, 0, data(k));
  cells.push_back(op(Op::HALT));
  return cells;
}
void two_structs() {
  struct_in_slot(0);
  // The second struct takes the block after MAP_A's, so the first must exist already; its fields
  // 5, 7 and -4 hold 505, 507 and 496.
  make_struct(MAP_B, 500);
  memory[BUMP_BASE + 2] = data(MAP_B);
}

std::vector<RunCase> field_store_cases() {
  // The base case, f5 = f5 + f7, which gives 105 + 107 = 212. The others alter one or a few of its
  // parts.
  const Assign sum{0, 5, 0, data(5), 0, data(7), true, Op::ADD};
  // a is taken by value, so a change touches the copy and the shared base case stays as it is.
  const auto with = [](Assign a, const std::function<void(Assign&)>& change) {
    change(a);
    return a;
  };
  // `a.f = k OP b.g`, b in slot.
  const auto k_first = [&](int32_t slot, const Cube& key, int64_t k, Op o) {
    return assign_cells(with(sum, [&](Assign& a) {
      a.two_fields = false;
      a.k_first = true;
      a.first_slot = slot;
      a.first_key = key;
      a.second = data(k);
      a.o = o;
    }));
  };
  // Both structs, with one field of the first overwritten. The value is made inside the step,
  // since a string must be created in the machine that runs the case.
  const auto with_value = [](int64_t key, std::function<Cube()> make) {
    return [key, make] {
      two_structs();
      map_store(MAP_A, data(key), make());
    };
  };
  return {
      {"a field assigned the sum of two fields", assign_cells(sum), two_structs, SUPER_FIELD_STORE},
      {"fields of another local",
       assign_cells(with(sum, [](Assign& a) { a.first_slot = a.second_slot = 2; })), two_structs,
       SUPER_FIELD_STORE},
      {"a field assigned into another local's struct",
       assign_cells(with(sum, [](Assign& a) { a.target_slot = 2; })), two_structs, SUPER_FIELD_STORE},
      {"a field times an immediate",
       assign_cells(with(sum,
                         [](Assign& a) {
                           a.two_fields = false;
                           a.second = data(-3);
                           a.o = Op::MUL;
                         })),
       two_structs, SUPER_FIELD_STORE},
      {"a field compared with an immediate",
       assign_cells(with(sum,
                         [](Assign& a) {
                           a.two_fields = false;
                           a.second = data(200);
                           a.o = Op::LT;
                         })),
       two_structs, SUPER_FIELD_STORE},
      {"a field less another, of seventeen-trit keys",
       assign_cells(with(sum,
                         [](Assign& a) {
                           a.first_key = data(BIG_KEY);
                           a.second = data(-4);
                           a.o = Op::SUB;
                         })),
       two_structs, SUPER_FIELD_STORE},
      {"a new field", assign_cells(with(sum, [](Assign& a) { a.target_key = 8; })), two_structs,
       SUPER_FIELD_STORE},
      {"an immediate less the field itself", k_first(0, data(5), 0, Op::SUB), two_structs, SUPER_FIELD_STORE},
      {"an immediate less a string field", k_first(0, data(7), 10, Op::SUB),
       with_value(7, [] { return str_cube("ab"); }), SUPER_FIELD_STORE},
      {"an immediate above another local's field", k_first(2, data(-4), 3, Op::GT), two_structs,
       SUPER_FIELD_STORE},
      {"an absent field read", assign_cells(with(sum, [](Assign& a) { a.second = data(9); })), two_structs,
       SUPER_FIELD_STORE},
      {"a field past its home slot", assign_cells(with(sum, [](Assign& a) { a.first_key = data(729); })),
       [] {
         two_structs();
         // 1 takes the home slot it shares with 729, so the first operand has to be found past its
         // home.
         map_store(MAP_A, data(1), data(1));
         map_store(MAP_A, data(729), data(2));
       },
       SUPER_FIELD_STORE},
      {"a string field", assign_cells(sum), with_value(7, [] { return str_cube("ab"); }), SUPER_FIELD_STORE},
      {"a float field", assign_cells(sum), with_value(5, [] { return tfloat_from_double(1.5); }),
       SUPER_FIELD_STORE},
      {"a character field less another", assign_cells(with(sum, [](Assign& a) { a.o = Op::SUB; })),
       with_value(7, [] { return typed(data(3), VT_CHAR); }), SUPER_FIELD_STORE},
      {"a product past the range", assign_cells(with(sum, [](Assign& a) { a.o = Op::MUL; })),
       with_value(5, [] { return data(CUBE_INT_MAX / 3); }), SUPER_FIELD_STORE},
      {"a target local that names no map", assign_cells(sum),
       [] {
         two_structs();
         // Slot 0 is both the target and the source of the two operands here, so the reads as well
         // as the store meet a local that is no map address.
         memory[BUMP_BASE] = data(-7);
       },
       SUPER_FIELD_STORE},
      {"a stack with room for four cells", assign_cells(sum),
       [] {
         two_structs();
         // The statement needs five cells at its deepest: the target's map and key, the first
         // value, then the map and key of the second field. With four free, the overflow comes at
         // the last key, when the first value is already read.
         for (sp = 0; sp < STACK_SIZE - 4; ++sp) stack[sp] = data(sp);
       },
       SUPER_FIELD_STORE},
  };
}

// `if (a.f REL x || b.g REL y)`: two field relations, each with an immediate or a local, joined
// by OR or AND, the truth kept in a frame cell (slot 2), a global (cell 10) or not at all, then
// branched on; the branch pushes 11 or 22.
struct FieldTest {
  // A test of two relations. The immediates are fixed by test_statement: the first relation
  // compares with 0 and the second with 1000; without first_imm or second_imm the field is
  // compared with the local in slot 3. keep_slot matters only when keep is 1.
  int32_t first_slot;
  Cube first_key;
  bool first_imm;
  Op first_rel;
  int32_t second_slot;
  Cube second_key;
  bool second_imm;
  Op second_rel;
  Op truth;
  int keep;  // 0 not kept, 1 in slot keep_slot, 2 in cell 10
  int32_t keep_slot = 2;
};
// The test up to its truth kept (or not), appended to cells; the branch is the caller's.
void test_statement(std::vector<Cube>& cells, const FieldTest& t) {
  read_field(cells, t.first_slot, t.first_key);
  if (t.first_imm)
    cells.insert(cells.end(), {data(0), op(t.first_rel)});
  else
    cells.insert(cells.end(), {op(Op::LOAD_FP), data(3), op(Op::ADD), op(Op::LOAD), op(t.first_rel)});
  read_field(cells, t.second_slot, t.second_key);
  if (t.second_imm)
    cells.insert(cells.end(), {data(1000), op(t.second_rel)});
  else
    cells.insert(cells.end(), {op(Op::LOAD_FP), data(3), op(Op::ADD), op(Op::LOAD), op(t.second_rel)});
  cells.push_back(op(t.truth));
  // Slot 0 is addressed by LOAD_FP alone, as in read_field. The DUP keeps a copy of the truth on
  // the stack for the branch, since STORE consumes the other.
  if (t.keep == 1 && t.keep_slot == 0)
    cells.insert(cells.end(), {op(Op::DUP), op(Op::LOAD_FP), op(Op::STORE)});
  if (t.keep == 1 && t.keep_slot != 0)
    cells.insert(cells.end(), {op(Op::DUP), op(Op::LOAD_FP), data(t.keep_slot), op(Op::ADD), op(Op::STORE)});
  if (t.keep == 2) cells.insert(cells.end(), {op(Op::DUP), data(10), op(Op::STORE)});
}
std::vector<Cube> field_test_cells(const FieldTest& t) {
  std::vector<Cube> cells;
  test_statement(cells, t);
  // With n cells so far, the target and JMPIFN take n and n + 1, the branch for a true test n + 2
  // and n + 3, and one more HALT n + 4. A false test therefore lands on n + 5, which pushes 22.
  const int32_t target = static_cast<int32_t>(cells.size()) + 5;
  cells.insert(cells.end(),
               {data(target), op(Op::JMPIFN), data(11), op(Op::HALT), op(Op::HALT), data(22), op(Op::HALT)});
  return cells;
}

std::vector<RunCase> field_test_cases() {
  const std::vector<Operand> values = {
      {"-5", [] { return data(-5); }},
      {"500", [] { return data(500); }},
      {"1200", [] { return data(1200); }},
      {"a large value", [] { return data(40000000000); }},
      {"a string", [] { return str_cube("ab"); }},
      {"a float", [] { return tfloat_from_double(-2.5); }},
      {"a character", [] { return typed(data(97), VT_CHAR); }},
      {"a byte of 2", [] { return odd_trit(data(9000)); }},
  };
  // The range check x < 0 || x > w on field 5 and slot 3, the truth kept in slot 2. With w = 1000,
  // the values -5 and 1200 make it true and 500 makes it false.
  const FieldTest bounds{0, data(5), true, Op::LT, 0, data(5), false, Op::GT, Op::OR, 1};
  const auto with = [](FieldTest t, const std::function<void(FieldTest&)>& change) {
    change(t);
    return t;
  };
  const std::vector<std::pair<const char*, FieldTest>> shapes = {
      {"x < 0 || x > w, kept in a local", bounds},
      {"x < 0 && y >= 1000, kept in a global", with(bounds,
                                                    [](FieldTest& t) {
                                                      t.second_key = data(7);
                                                      t.second_imm = true;
                                                      t.second_rel = Op::GTE;
                                                      t.truth = Op::AND;
                                                      t.keep = 2;
                                                    })},
      {"w != x || y == w, not kept", with(bounds,
                                          [](FieldTest& t) {
                                            t.first_imm = false;
                                            t.first_rel = Op::NEQ;
                                            t.second_key = data(-4);
                                            t.second_rel = Op::EQ;
                                            t.keep = 0;
                                          })},
  };
  static std::vector<std::string> names;
  names.clear();
  // Fixes the storage before c_str() pointers are taken from it: 3 shapes * 8 values * 2 places =
  // 48 names.
  names.reserve(shapes.size() * values.size() * 2);
  std::vector<RunCase> all;
  for (const auto& [shape, t] : shapes) {
    for (const Operand& v : values) {
      for (bool in_field : {true, false}) {
        names.push_back(std::string(shape) + ": " + (in_field ? "the field " : "the local ") + v.what);
        all.push_back({names.back().c_str(), field_test_cells(t),
                       [in_field, make = v.make] {
                         struct_in_slot(0);
                         // Field 7 and the local w start at 1000; then the value under test
                         // replaces either field 5 or w, so each kind of operand appears on both
                         // sides of a comparison.
                         map_store(MAP_A, data(7), data(1000));
                         memory[BUMP_BASE + 3] = data(1000);
                         if (in_field)
                           map_store(MAP_A, data(5), make());
                         else
                           memory[BUMP_BASE + 3] = make();
                       },
                       SUPER_FIELD_TEST});
      }
    }
  }
  const std::vector<RunCase> listed = {
      {"the second field of another local's struct",
       field_test_cells(with(bounds, [](FieldTest& t) { t.second_slot = 2; })), two_structs,
       SUPER_FIELD_TEST},
      {"the second field past its home slot",
       field_test_cells(with(bounds, [](FieldTest& t) { t.second_key = data(729); })),
       [] {
         struct_in_slot(0);
         map_store(MAP_A, data(1), data(1));
         // The second relation reads 729, whose home slot is held by key 1, so the run gets
         // through the first relation before it meets a field it has to search for.
         map_store(MAP_A, data(729), data(-2));
       },
       SUPER_FIELD_TEST},
      {"an absent field", field_test_cells(with(bounds, [](FieldTest& t) { t.first_key = data(6); })),
       [] { struct_in_slot(0); }, SUPER_FIELD_TEST},
      {"a local that names no map", field_test_cells(bounds), [] { memory[BUMP_BASE] = data(-7); },
       SUPER_FIELD_TEST},
      {"a frame past memory", field_test_cells(bounds), [] { frame_ptr = MEM_CELL_LIMIT - 2; },
       SUPER_FIELD_TEST},
      {"a stack with room for four cells", field_test_cells(bounds),
       [] {
         struct_in_slot(0);
         // Four free cells are just enough. In the second relation the first truth, the field's
         // value, the frame pointer and the slot number lie on the stack together; keeping the
         // truth in slot 2 also comes to four.
         for (sp = 0; sp < STACK_SIZE - 4; ++sp) stack[sp] = data(sp);
       },
       SUPER_FIELD_TEST},
      {"a stack with room for three cells", field_test_cells(bounds),
       [] {
         struct_in_slot(0);
         // One cell less than the test needs: the push of the slot number in the second relation
         // overflows, with the first relation already decided.
         for (sp = 0; sp < STACK_SIZE - 3; ++sp) stack[sp] = data(sp);
       },
       SUPER_FIELD_TEST},
  };
  all.insert(all.end(), listed.begin(), listed.end());
  return all;
}

// Field runs that follow one another, as a method's body lays them out: the struct's fields
// 5 and -4 moved by 7 (`x = x + vx`, `y = y + vy`), each tested against 0 and the local w in
// slot 3 (`x < 0 || x > w`, the truth kept in slot 2) and, when it holds, 7 negated
// (`vx = 0 - vx`); the fields read back at the end. A case changes the statements or the state.
struct Chain {
  // Collects the cells of a whole body. The order of calls matters: test leaves a branch with an
  // open target, land fills it in, and done closes the program.
  std::vector<Cube> cells;
  void statement(const Assign& a) { assign_statement(cells, a); }
  // A test branching past the statements that follow it when it fails (JMPIFN), or back to
  // cell `to` when it holds (JMPIF).
  size_t test(const FieldTest& t, int32_t to = -1) {
    test_statement(cells, t);
    // Without a given target the cell holds -1 for the time being, and the caller must pass the
    // returned position to land before the program runs.
    cells.insert(cells.end(), {data(to), op(to < 0 ? Op::JMPIFN : Op::JMPIF)});
    return cells.size() - 2;  // the target's cell, set once known
  }
  // Points the branch at the next cell to be appended, so it is to be called right after the last
  // statement the branch should skip.
  void land(size_t at) { cells[at] = data(static_cast<int64_t>(cells.size())); }
  std::vector<Cube> done() {
    // Appends to cells and returns a copy, so it is meant to be called once, at the end.
    for (int64_t k : {int64_t{5}, int64_t{7}, int64_t{-4}}) read_field(cells, 0, data(k));
    cells.push_back(op(Op::HALT));
    return cells;
  }
};
const Assign MOVE_X{0, 5, 0, data(5), 0, data(7), true, Op::ADD};
const Assign MOVE_Y{0, -4, 0, data(-4), 0, data(7), true, Op::ADD};
// f7 = 0 - f7: the immediate 0 stands first because k_first is set.
const Assign BOUNCE{0, 7, 0, data(7), 0, data(0), false, Op::SUB, true};
const FieldTest X_OUT{0, data(5), true, Op::LT, 0, data(5), false, Op::GT, Op::OR, 1};
const FieldTest Y_OUT{0, data(-4), true, Op::LT, 0, data(-4), false, Op::GT, Op::OR, 1};

Assign with_imm(Assign a, int64_t k) {
  // two_fields has to be cleared along with the change of second, which would otherwise be taken
  // for a key.
  a.two_fields = false;
  a.second = data(k);
  return a;
}
FieldTest kept_in(FieldTest t, int32_t slot) {
  t.keep_slot = slot;
  return t;
}

// Both moves come before both tests, and the two bounces act on the same field 7. With w = 50, x
// becomes 212 and y 203, both outside, so 107 is negated twice and ends as 107. With w = 1000
// neither test holds.
std::vector<Cube> method_body(const Assign& move_x = MOVE_X, const FieldTest& x_out = X_OUT) {
  Chain c;
  c.statement(move_x);
  c.statement(MOVE_Y);
  size_t past = c.test(x_out);
  c.statement(BOUNCE);
  c.land(past);
  past = c.test(Y_OUT);
  c.statement(BOUNCE);
  c.land(past);
  return c.done();
}

// The struct in slot 0 and w in slot 3.
std::function<void()> struct_and_w(int64_t w, std::function<void()> then = nullptr) {
  // then runs last, so a case can override a field, w or the struct's local that was just set up.
  return [w, then] {
    struct_in_slot(0);
    memory[BUMP_BASE + 3] = data(w);
    if (then) then();
  };
}

std::vector<RunCase> field_chain_cases() {
  // A struct whose field 5's value cell is the frame cell of w: the struct's block lies over the
  // frame, its key cell the one above w's.
  const int64_t over_frame = BUMP_BASE + 3 + 1 + 2 * map_field_hash(data(5));
  // One whose field -4 is the struct's own local, valued the struct: `y = y + vy` moves the local.
  const int64_t over_self = BUMP_BASE + 1 + 2 * map_field_hash(data(-4));
  // x moved, the cells' statement, x moved again.
  const auto between_moves = [](std::initializer_list<Cube> statement) {
    Chain c;
    c.statement(MOVE_X);
    c.cells.insert(c.cells.end(), statement);
    c.statement(MOVE_X);
    return c.done();
  };
  Chain indexed;  // fields of an indexed map stored, then keys read through its index
  // The indexed map holds k + 1 under k, so this stores 4 + 6 = 10 in field 3, and the next
  // statement 6 - 3 = 3 in field 5. The reads after them go to low, high and absent keys.
  indexed.statement({0, 3, 0, data(3), 0, data(5), true, Op::ADD});
  indexed.statement({0, 5, 0, data(5), 0, data(2), true, Op::SUB});
  for (int64_t k : {int64_t{3}, MAP_SLOTS + int64_t{40}, int64_t{5000}})
    read_field(indexed.cells, 0, data(k));
  const std::vector<Cube> indexed_store = indexed.done();
  Chain counting;  // more field runs in a row than one chain takes: f5 counted up, then tested
  // Seventy statements bring field 5 from 105 to 175, which is above the w of 150, so the test
  // after them holds only if no step was lost where the chain was cut.
  for (int k = 0; k < 70; ++k) counting.statement(with_imm(MOVE_X, 1));
  // Nothing stands between the test and its landing place, so both outcomes of the branch go on at
  // the same cell.
  counting.land(counting.test(X_OUT));
  return {
      {"nothing bounces", method_body(), struct_and_w(1000), SUPER_FIELD_STORE},
      {"both bounce", method_body(), struct_and_w(50), SUPER_FIELD_STORE},
      {"a negative coordinate bounces", method_body(),
       struct_and_w(1000, [] { map_store(MAP_A, data(5), data(-10)); }), SUPER_FIELD_STORE},
      {"a coordinate of nine trits", method_body(),
       struct_and_w(100000, [] { map_store(MAP_A, data(5), data(4000)); }), SUPER_FIELD_STORE},
      {"a coordinate past the handle floor", method_body(),
       struct_and_w(1000, [] { map_store(MAP_A, data(-4), data(STR_HANDLE_FLOOR + 3)); }), SUPER_FIELD_STORE},
      {"a float velocity: the first statement declines", method_body(),
       struct_and_w(1000, [] { map_store(MAP_A, data(7), tfloat_from_double(0.5)); }), SUPER_FIELD_STORE},
      {"a string coordinate: the second statement declines", method_body(),
       struct_and_w(1000, [] { map_store(MAP_A, data(-4), str_cube("ab")); }), SUPER_FIELD_STORE},
      {"an absent coordinate", method_body(),
       struct_and_w(1000,
                    [] {
                      ASSERT_EQ(map_block_new(), MAP_B);
                      // A struct with the fields 5 and 7 but without -4: y is read as -1, and
                      // storing -1 + 2 = 1 creates the field in the middle of the chain.
                      map_store(MAP_B, data(5), data(3));
                      map_store(MAP_B, data(7), data(2));
                      memory[BUMP_BASE] = data(MAP_B);
                    }),
       SUPER_FIELD_STORE},
      {"w a string", method_body(), struct_and_w(1000, [] { memory[BUMP_BASE + 3] = str_cube("w"); }),
       SUPER_FIELD_STORE},
      {"the truth kept over the struct's own local", method_body(MOVE_X, kept_in(X_OUT, 0)), struct_and_w(50),
       SUPER_FIELD_STORE},
      {"the truth kept over w", method_body(MOVE_X, kept_in(X_OUT, 3)), struct_and_w(50), SUPER_FIELD_STORE},
      {"a field whose value cell is w", method_body(),
       [over_frame] {
         // No block is allocated: the stores write straight over the frame. The assertions that
         // follow check that field 5 did land on w and field -4 in its own home slot. Moving x
         // from 60 to 62 moves w with it, so x > w stays false.
         memory[BUMP_BASE] = data(over_frame);
         for (const auto& [k, v] : {std::pair{5, 60}, {7, 2}, {-4, 30}})
           map_store(over_frame, data(k), data(v));
         ASSERT_EQ(map_lookup(over_frame, data(5)), &memory[BUMP_BASE + 3]);
         ASSERT_EQ(map_lookup(over_frame, data(-4)) - memory, over_frame - 2 * map_field_hash(data(-4)) - 1);
         // The local was written before the stores, so this makes sure none of them fell on slot
         // 0.
         ASSERT_EQ(memory[BUMP_BASE].t[0], data(over_frame).t[0]);
       },
       SUPER_FIELD_STORE},
      {"a field whose value cell is the struct's own local", method_body(),
       [over_self] {
         // w is written first, because slot 0 needs no write of its own: storing over_self under
         // -4 puts the map's address there. Adding 2 to y later shifts that address by 2, and the
         // following fields are looked for elsewhere.
         memory[BUMP_BASE + 3] = data(1000);
         for (const auto& [k, v] :
              {std::pair{int64_t{-4}, over_self}, {int64_t{7}, int64_t{2}}, {int64_t{5}, int64_t{30}}})
           map_store(over_self, data(k), data(v));
         ASSERT_EQ(map_lookup(over_self, data(-4)), &memory[BUMP_BASE]);
         for (int64_t k : {5, 7})
           ASSERT_EQ(map_lookup(over_self, data(k)) - memory, over_self - 2 * map_field_hash(data(k)) - 1);
         ASSERT_EQ(cube_to_int(memory[BUMP_BASE]), over_self);
       },
       SUPER_FIELD_STORE},
      {"field runs past the longest chain", counting.done(), struct_and_w(150), SUPER_FIELD_STORE},
      {"a key cell written between two runs",
       between_moves({data(6), data(home_of(MAP_A, 5)), op(Op::STORE)}), struct_and_w(1000),
       SUPER_FIELD_STORE},
      {"the struct's local replaced between two runs",
       between_moves({data(MAP_B), op(Op::LOAD_FP), op(Op::STORE)}),
       struct_and_w(1000, [] { make_struct(MAP_B, 500); }), SUPER_FIELD_STORE},
      {"a value cell written between two runs",
       between_moves({data(-9), data(home_of(MAP_A, 7) - 1), op(Op::STORE)}), struct_and_w(1000),
       SUPER_FIELD_STORE},
      {"a field stored into an indexed map", indexed_store, indexed_map_in_local, SUPER_FIELD_STORE},
  };
}

// A for-each loop's element: the array in global 10 by the index in global 11, stored and read
// back through globals 12 and 13 (or 11, the index's own cell) as many times as the case says;
// the array of three elements lies at cell 1.
std::vector<RunCase> element_cases() {
  constexpr int32_t ARRAY = 1;
  const auto element_cells = [](std::initializer_list<int32_t> stores, int32_t array_at = 10) {
    // Loads the array and the index, takes the element, then appends a store and a load of the
    // same cell for each address in stores. The element is thus on the stack again at the end,
    // whatever the number of stores.
    std::vector<Cube> cells = {data(array_at), op(Op::LOAD), data(11), op(Op::LOAD), op(Op::INDEX)};
    for (int32_t at : stores) cells.insert(cells.end(), {data(at), op(Op::STORE), data(at), op(Op::LOAD)});
    cells.push_back(op(Op::HALT));
    return cells;
  };
  const auto array_and = [](Cube array, Cube index) {
    return [array, index] {
      // The elements 100, 101 and 102 lie in cells 1 to 3. Index 2 is the last valid one and 3 the
      // first past the end.
      for (int32_t k = 0; k < 3; ++k) memory[ARRAY + k] = data(100 + k);
      memory[ARRAY + ARRAY_LEN_CELL] = data(3);
      memory[10] = array;
      memory[11] = index;
    };
  };
  // The store over the index replaces cell 11 after it was read, so the second store must still
  // write the element. The addresses past memory sit in different places, to make the run fail at
  // its first load or at one of its stores.
  const std::vector<std::pair<const char*, std::vector<Cube>>> shapes = {
      {"no store", element_cells({})},
      {"one store", element_cells({12})},
      {"two stores", element_cells({12, 13})},
      {"a store over the index", element_cells({11, 13})},
      {"the array's global past memory", element_cells({12}, MEM_CELL_LIMIT + 7)},
      {"a store past memory", element_cells({MEM_CELL_LIMIT + 9, 12})},
  };
  const std::vector<std::pair<const char*, Cube>> indexes = {
      {"the first", data(0)},
      {"the last", data(2)},
      {"one past the end", data(3)},
      {"-1", data(-1)},
      {"a float", tfloat_from_double(1.0)},
      {"a byte of 2", odd_trit(data(1))},
  };
  static std::vector<std::string> names;
  names.clear();
  // The 2 stands for the two extra names made per shape below, so the vector does not move while
  // the cases point into it.
  names.reserve(shapes.size() * (indexes.size() + 2));
  std::vector<RunCase> all;
  for (const auto& [shape, cells] : shapes) {
    for (const auto& [index, cube] : indexes) {
      names.push_back(std::string(shape) + ", element " + index);
      all.push_back({names.back().c_str(), cells, array_and(data(ARRAY), cube), SUPER_GLOBALS_INDEX_STORES});
    }
    names.push_back(std::string(shape) + ", an array past memory");
    all.push_back({names.back().c_str(), cells, array_and(data(MEM_CELL_LIMIT + 2), data(0)),
                   SUPER_GLOBALS_INDEX_STORES});
    names.push_back(std::string(shape) + ", a stack with room for one cell");
    all.push_back({names.back().c_str(), cells,
                   [prepare = array_and(data(ARRAY), data(1))] {
                     prepare();
                     // The array's load takes the free cell and the index finds none, so the
                     // overflow comes before INDEX has its operands.
                     for (sp = 0; sp < STACK_SIZE - 1; ++sp) stack[sp] = data(sp);
                   },
                   SUPER_GLOBALS_INDEX_STORES});
  }
  return all;
}

// A for-each loop as it closes: the index in global 11 stepped, the jump to the head, the
// head's test of the index against the bound in global 12, then the element of the array in
// global 10 stored into global 13 and read back, and a body that calls a function which opens
// no frame (so no region takes the loop) after what the case changes in it. The index starts
// one before the first element, as the step then takes it.
std::vector<RunCase> loop_step_cases() {
  constexpr int32_t ARRAY = 1, LONG_ARRAY = 20000, OTHER_ARRAY = 30000;
  // step and rel belong together: ADD with LT counts up, SUB with GT counts down. body runs in
  // each round and may change what the next step or test reads.
  struct Shape {
    const char* name;
    Op step, rel;
    std::vector<Cube> body;  // after the element's POP
    bool method = false;     // the element not dropped but called on with an immediate
  };
  const auto store = [](Cube v, int64_t at) { return std::vector<Cube>{v, data(at), op(Op::STORE)}; };
  const std::vector<Shape> shapes = {
      {"ascending", Op::ADD, Op::LT, {}},
      {"descending", Op::SUB, Op::GT, {}},
      {"the array shortened inside", Op::ADD, Op::LT, store(data(1), ARRAY + ARRAY_LEN_CELL)},
      {"the array swapped inside", Op::ADD, Op::LT, store(data(OTHER_ARRAY), 10)},
      {"the bound lowered inside", Op::ADD, Op::LT, store(data(1), 12)},
      {"the index made a float inside", Op::ADD, Op::LT, {data(14), op(Op::LOAD), data(11), op(Op::STORE)}},
      {"the index made a string inside", Op::ADD, Op::LT, {data(15), op(Op::LOAD), data(11), op(Op::STORE)}},
      {"a method called on the element", Op::ADD, Op::LT, {}, true},
  };
  struct Start {
    const char* name;
    Cube array, index, bound;
    int32_t stacked;  // cells on the stack before the run
  };
  // These are combined with both directions, so many pairs end at their first test: counting down
  // from -1 with a bound of 3 gives -2 > 3, which is false. The array ends before the bound in
  // some starts, so the element load fails while the loop is still running.
  const std::vector<Start> starts = {
      {"three elements", data(ARRAY), data(-1), data(3), 0},
      {"an empty loop", data(ARRAY), data(-1), data(0), 0},
      {"from the last element down", data(ARRAY), data(3), data(-1), 0},
      {"across the small integers' end", data(LONG_ARRAY), data(OCTET_MAX - 2), data(OCTET_MAX + 3), 0},
      {"across the handle floor", data(ARRAY), data(STR_HANDLE_FLOOR - 3), data(STR_HANDLE_FLOOR + 1), 0},
      {"an index and a bound of seventeen trits", data(ARRAY), data(BIG_KEY - 2), data(BIG_KEY), 0},
      {"a float bound", data(ARRAY), data(-1), tfloat_from_double(2.0), 0},
      {"a bound past the array", data(ARRAY), data(-1), data(5), 0},
      {"a float index", data(ARRAY), tfloat_from_double(-1.0), data(3), 0},
      {"an index with a byte of 2", data(ARRAY), odd_trit(data(0)), data(3), 0},
      {"an index typed as a letter", data(ARRAY), typed(data(-1), VT_CHAR), data(3), 0},
      {"an array past memory", data(MEM_CELL_LIMIT + 2), data(-1), data(3), 0},
      {"a stack with room for two cells", data(ARRAY), data(-1), data(3), STACK_SIZE - 2},
      {"a stack with room for one cell", data(ARRAY), data(-1), data(3), STACK_SIZE - 1},
  };
  static std::vector<std::string> names;
  names.clear();
  names.reserve(shapes.size() * starts.size());
  std::vector<RunCase> all;
  for (const Shape& sh : shapes) {
    std::vector<Cube> cells = {data(11), op(Op::LOAD), data(1), op(sh.step), data(11), op(Op::STORE)};
    // The step fills cells 0 to 5 and the jump 6 and 7, so the head is cell 8, right behind the
    // jump that leads to it.
    const int32_t head = static_cast<int32_t>(cells.size()) + 2;
    cells.insert(cells.end(), {data(head), op(Op::JMP)});
    // The position of the exit target inside the seven cells appended next: 8 + 5 = 13. It holds 0
    // until the end of the loop is known.
    const size_t exit_at = cells.size() + 5;
    cells.insert(cells.end(),
                 {data(11), op(Op::LOAD), data(12), op(Op::LOAD), op(sh.rel), data(0), op(Op::JMPIFN)});
    cells.insert(cells.end(), {data(10), op(Op::LOAD), data(11), op(Op::LOAD), op(Op::INDEX), data(13),
                               op(Op::STORE), data(13), op(Op::LOAD)});
    // For a method the element stays on the stack as the receiver with 7 above it; the two POPs
    // after the call remove both, so a round leaves the stack as deep as it found it.
    cells.push_back(sh.method ? data(7) : op(Op::POP));
    cells.insert(cells.end(), sh.body.begin(), sh.body.end());
    const size_t call_at = cells.size();
    cells.insert(cells.end(), {data(0), op(Op::CALL)});
    if (sh.method) cells.insert(cells.end(), {op(Op::POP), op(Op::POP)});
    // Back to cell 0, the step, so one round runs step, test, element, body and call.
    cells.insert(cells.end(), {data(0), op(Op::JMP)});
    cells[exit_at] = data(static_cast<int64_t>(cells.size()));
    cells.push_back(op(Op::HALT));
    // The callee is a single RET placed behind the HALT, where the loop can reach it only by the
    // call.
    cells[call_at] = data(static_cast<int64_t>(cells.size()));
    cells.push_back(op(Op::RET));
    for (const Start& st : starts) {
      // With room for one cell the head's second load overflows: the cells then test what the
      // stack holds, and only the ascending loop comes to its end.
      if (st.stacked == STACK_SIZE - 1 && sh.step != Op::ADD) continue;
      // A method's receiver and immediate need room for two more cells than the loop.
      if (st.stacked != 0 && sh.method) continue;
      names.push_back(std::string(sh.name) + ", " + st.name);
      all.push_back({names.back().c_str(), cells,
                     [st] {
                       for (int32_t k = 0; k < 3; ++k) memory[ARRAY + k] = data(100 + k);
                       memory[ARRAY + ARRAY_LEN_CELL] = data(3);
                       memory[LONG_ARRAY + OCTET_MAX] = data(-9);
                       // The length is OCTET_MAX + 2, so the indexes OCTET_MAX - 1 to OCTET_MAX +
                       // 1 lie in the array, and OCTET_MAX + 2, still below the bound, is one past
                       // its end.
                       memory[LONG_ARRAY + ARRAY_LEN_CELL] = data(OCTET_MAX + 2);
                       memory[OTHER_ARRAY + 2] = data(55);
                       memory[OTHER_ARRAY + ARRAY_LEN_CELL] = data(3);
                       memory[10] = st.array;
                       memory[11] = st.index;
                       memory[12] = st.bound;
                       memory[14] = tfloat_from_double(1e12);
                       memory[15] = str_cube("ab");
                       // stacked is the depth to start with; a value close to STACK_SIZE leaves
                       // the loop short of room from its first load.
                       for (sp = 0; sp < st.stacked; ++sp) stack[sp] = data(sp);
                     },
                     SUPER_LOOP_STEP});
    }
  }
  return all;
}

// HASH_GET and [HASH_HAS] MACRO on what the stack holds.
std::vector<RunCase> lookup_cases() {
  const std::vector<Cube> get = {op(Op::HASH_GET), op(Op::HALT)};
  // HASH_HAS is reached through MACRO, which takes the number pushed just before it; this costs
  // one stack cell more than HASH_GET.
  const std::vector<Cube> has = {data(op_num(Op::HASH_HAS)), op(Op::MACRO), op(Op::HALT)};
  // The struct also gets the string key "kano" with 12, which uses the first handle. before runs
  // ahead of the pushes, so a string made there has the handle STR_HANDLE_BASE + 1 that one of the
  // cases pushes: same text, other handle.
  const auto stacked = [](std::initializer_list<Cube> cubes, std::function<void()> before = nullptr) {
    return [cubes = std::vector<Cube>(cubes), before] {
      struct_in_slot(0);
      map_store(MAP_A, str_cube("kano"), data(12));
      if (before) before();
      for (const Cube& c : cubes) stack[sp++] = c;
    };
  };
  const auto nesting = [](int32_t depth, bool refused) {
    // Sets the nesting counters themselves, so a lookup meets the limit, or a refusal already on
    // record, without any real nesting.
    return [depth, refused] {
      nested_depth = depth;
      nesting_refused = refused;
    };
  };
  std::vector<RunCase> all;
  for (const auto& [what, cells, run] :
       {std::tuple{"HASH_GET", get, SUPER_MAP_GET}, {"HASH_HAS", has, SUPER_MAP_HAS}}) {
    static std::vector<std::string> names;
    const std::vector<std::pair<std::string, std::function<void()>>> stacks = {
        {"a field", stacked({data(MAP_A), data(7)})},
        {"an absent key", stacked({data(MAP_A), data(8)})},
        {"a string key", stacked({data(MAP_A), data(STR_HANDLE_BASE + 1)}, [] { str_cube("kano"); })},
        {"a map of odd bytes", stacked({odd_trit(data(MAP_A)), data(7)})},
        {"no map", stacked({data(-1), data(7)})},
        {"one cell", stacked({data(7)})},
        {"a full stack",
         [] {
           struct_in_slot(0);
           // Stops two short and fills the rest with the map and the key. HASH_GET works within
           // these cells, whereas the HASH_HAS program still has to push its opcode number.
           for (sp = 0; sp < STACK_SIZE - 2; ++sp) stack[sp] = data(sp);
           stack[sp++] = data(MAP_A);
           stack[sp++] = data(5);
         }},
        {"the nesting limit reached", stacked({data(MAP_A), data(7)}, nesting(NESTED_DEPTH_LIMIT, false))},
        {"nesting refused", stacked({data(MAP_A), data(7)}, nesting(3, true))},
        {"a nesting level open", stacked({data(MAP_A), data(7)}, nesting(1, false))},
    };
    for (const auto& [where, prepare] : stacks) {
      names.push_back(std::string(what) + " on " + where);
      all.push_back({names.back().c_str(), cells, prepare, run});
    }
  }
  return all;
}

// Lookups and counted updates whose map and key are globals, as a word count makes them: the
// map in global 10, the key in global 11, a key cell's address in 12 and another map in 13.
constexpr int32_t G_MAP = 10, G_KEY = 11, G_CELL = 12, G_OTHER = 13;
// Leaves one cell, the answer, where the map and the key were; the number for MACRO is a third
// cell while it runs.
std::vector<Cube> globals_has() {
  return {data(G_MAP), op(Op::LOAD), data(G_KEY), op(Op::LOAD), data(op_num(Op::HASH_HAS)), op(Op::MACRO)};
}
std::vector<Cube> globals_get() {
  return {data(G_MAP), op(Op::LOAD), data(G_KEY), op(Op::LOAD), op(Op::HASH_GET)};
}
std::vector<Cube> globals_update(int64_t k, Op o) {
  std::vector<Cube> cells = globals_get();
  // The map and the key are loaded twice: these copies stay at the bottom for HASH_SET, the others
  // are used up by HASH_GET. The cells compute m[w] = m[w] OP k and need four stack cells at their
  // deepest.
  cells.insert(cells.begin(), {data(G_MAP), op(Op::LOAD), data(G_KEY), op(Op::LOAD)});
  cells.insert(cells.end(), {data(k), op(o), op(Op::HASH_SET), op(Op::POP)});
  return cells;
}
// Strings the parts together and adds the one HALT, so a part must not end in a HALT of its own.
std::vector<Cube> joined(std::initializer_list<std::vector<Cube>> parts) {
  std::vector<Cube> cells;
  for (const auto& p : parts) cells.insert(cells.end(), p.begin(), p.end());
  cells.push_back(op(Op::HALT));
  return cells;
}
// if (has(m, w) REL k) { m[w] = m[w] + 1 } else { m[w] = 1 }, the truth kept in cell truth (in
// frame slot truth when local).
std::vector<Cube> globals_has_test(int32_t truth, Op rel, int64_t k, bool local = false) {
  std::vector<Cube> cells = globals_has();
  // The DUP gives one truth to the store and one to the branch.
  cells.insert(cells.end(), {data(k), op(rel), op(Op::DUP)});
  if (local)
    cells.insert(cells.end(), {op(Op::LOAD_FP), data(truth), op(Op::ADD), op(Op::STORE)});
  else
    cells.insert(cells.end(), {data(truth), op(Op::STORE)});
  cells.insert(cells.end(), {data(0), op(Op::JMPIFN)});
  // Position of the branch target just appended. With a global truth the test takes cells 0 to 10
  // and the target is cell 11; the update then fills 13 to 25, the jump 26 and 27, and the else
  // part starts at 28.
  const size_t to_else = cells.size() - 2;
  const std::vector<Cube> update = globals_update(1, Op::ADD);
  cells.insert(cells.end(), update.begin(), update.end());
  cells.insert(cells.end(), {data(0), op(Op::JMP)});
  const size_t to_end = cells.size() - 2;
  cells[to_else] = data(static_cast<int64_t>(cells.size()));
  cells.insert(cells.end(), {data(G_MAP), op(Op::LOAD), data(G_KEY), op(Op::LOAD), data(1), op(Op::HASH_SET),
                             op(Op::POP)});
  // Both ways end at the HALT appended next.
  cells[to_end] = data(static_cast<int64_t>(cells.size()));
  cells.push_back(op(Op::HALT));
  return cells;
}

// words string keys "w0", "w1", ... valued 0, 1, ... in the map at MAP_A (looked up until its
// view by text stands when it has one), another map with "kano" in G_OTHER, the key in
// G_KEY and the cell of the key stored under the same text (or a key cell) in G_CELL.
void word_maps(int words, bool text_view, const std::function<Cube()>& key) {
  ASSERT_EQ(map_block_new(), MAP_A);
  std::vector<std::string> texts;
  for (int k = 0; k < words; ++k) texts.push_back("w" + std::to_string(k));
  for (int k = 0; k < words; ++k) map_store(MAP_A, str_cube(texts[k].c_str()), data(k));
  map_store(MAP_A, str_cube("kano"), data(12));
  // With text_view false the loop does no lookups at all. Otherwise the lookups use strings made
  // anew, equal to the stored keys in text but not in handle, and stop once the view stands or
  // after 20 rounds.
  for (int round = 0; text_view && round < 20 && !map_text_indexed(MAP_A); ++round)
    for (const std::string& w : texts) map_lookup(MAP_A, str_cube(w.c_str()));
  // Checks both directions: a map meant to be without the view must not have one either, or the
  // case would test the wrong path.
  ASSERT_EQ(map_text_indexed(MAP_A), text_view);
  // The address is taken from the call, not from a constant, because it depends on how many blocks
  // the words used.
  const int64_t other = map_block_new();
  map_store(other, str_cube("kano"), data(5));
  memory[G_OTHER] = data(other);
  memory[G_MAP] = data(MAP_A);
  // Made after the maps, so a new string gets a handle that no stored key has, and a key function
  // may itself look into MAP_A.
  memory[G_KEY] = key();
  const Cube* v = map_lookup(MAP_A, memory[G_KEY]);
  // The value cell lies one below its key, so + 1 leads to the key. For an absent key the key cell
  // of slot 1 serves as the address to write to.
  memory[G_CELL] = data(v ? v - memory + 1 : MAP_A - 2);
}

std::vector<RunCase> globals_map_cases() {
  const std::vector<Cube> between_gc = {op(Op::STR_GC)};
  // Writes 99 into the cell whose address G_CELL holds, so the key found by HAS is gone from its
  // slot when GET looks for it.
  const std::vector<Cube> key_written = {data(99), data(G_CELL), op(Op::LOAD), op(Op::STORE)};
  // Moves the other map into G_MAP. It has "kano" with 5 instead of 12, so an answer remembered
  // from the first map would show.
  const std::vector<Cube> map_replaced = {data(G_OTHER), op(Op::LOAD), data(G_MAP), op(Op::STORE)};
  const std::vector<Cube> pop = {op(Op::POP)};
  const std::vector<Cube> update = globals_update(1, Op::ADD);
  // The shapes with a statement between HAS and GET change something the first lookup relied on.
  // In the tested shapes the truth is stored before the update runs, so keeping it in G_KEY or in
  // a key cell changes the key, or the map, that the update then uses.
  const std::vector<std::tuple<const char*, std::vector<Cube>, uint8_t>> shapes = {
      {"HAS", joined({globals_has()}), SUPER_GLOBALS_MAP_HAS},
      {"GET", joined({globals_get()}), SUPER_GLOBALS_MAP_GET},
      {"a count up", joined({update}), SUPER_GLOBALS_MAP_UPDATE},
      {"a count down by 3", joined({globals_update(3, Op::SUB)}), SUPER_GLOBALS_MAP_UPDATE},
      {"HAS, GET and a count up", joined({globals_has(), pop, globals_get(), pop, update}),
       SUPER_GLOBALS_MAP_HAS},
      {"a collection between HAS and GET",
       joined({globals_has(), pop, between_gc, globals_get(), pop, update}), SUPER_GLOBALS_MAP_HAS},
      {"the key cell written between HAS and GET",
       joined({globals_has(), pop, key_written, globals_get(), pop, update}), SUPER_GLOBALS_MAP_HAS},
      {"the map replaced between HAS and GET",
       joined({globals_has(), pop, map_replaced, globals_get(), pop, update}), SUPER_GLOBALS_MAP_HAS},
      {"HAS tested, the key counted or stored", globals_has_test(14, Op::GT, 0), SUPER_GLOBALS_MAP_TEST},
      {"HAS tested against 1", globals_has_test(14, Op::EQ, 1), SUPER_GLOBALS_MAP_TEST},
      {"HAS tested, the truth kept in the key's global", globals_has_test(G_KEY, Op::GT, 0),
       SUPER_GLOBALS_MAP_TEST},
      {"HAS tested, the truth kept in a local", globals_has_test(3, Op::LT, 0, true), SUPER_GLOBALS_MAP_TEST},
      {"HAS tested, the truth kept in the home key cell of kano",
       globals_has_test(MAP_A - 2 * trit_hash_str("kano", 4), Op::GT, 0), SUPER_GLOBALS_MAP_TEST},
  };
  // Wraps word_maps in a prepare step; then runs after it and can spoil a single part, such as the
  // map's global or the free stack.
  const auto words = [](int n, bool view, std::function<Cube()> key, std::function<void()> then = nullptr) {
    return [n, view, key, then] {
      word_maps(n, view, key);
      if (then) then();
    };
  };
  const auto text = [](const char* t) { return [t] { return str_cube(t); }; };
  const auto value_of_kano = [](std::function<Cube()> v) {
    // Finds the entry by a new string of the same text and replaces its 12. The function is called
    // here, inside the run's own machine.
    return [v] { map_store(MAP_A, str_cube("kano"), v()); };
  };
  const std::vector<std::pair<const char*, std::function<void()>>> states = {
      {"a small map, the key made again", words(3, false, text("kano"))},
      {"a small map, the key absent", words(3, false, text("sute"))},
      {"a map with its view by text, the key made again", words(800, true, text("w17"))},
      {"a map with its view by text, the key absent", words(800, true, text("zeze"))},
      {"a map with its view by text, the stored handle", words(800, true,
                                                               [] {
                                                                 // Fetches the key cube as it is stored, one cell
                                                                 // above the value. The lookup then gets the same
                                                                 // handle the map holds, unlike the cases where the
                                                                 // text is made again.
                                                                 const Cube* v =
                                                                     map_lookup(MAP_A, str_cube("w17"));
                                                                 return v ? v[1] : data(0);
                                                               })},
      {"a float value", words(3, false, text("kano"), value_of_kano([] { return tfloat_from_double(1.5); }))},
      {"a string value", words(3, false, text("kano"), value_of_kano([] { return str_cube("ri"); }))},
      {"a value of odd bytes",
       words(3, false, text("kano"), value_of_kano([] { return odd_trit(data(4)); }))},
      {"an integer key", words(3, false, [] { return data(7); })},
      {"no map", words(3, false, text("kano"), [] { memory[G_MAP] = data(-1); })},
      {"a stack with room for two cells", words(3, false, text("kano"),
                                                [] {
                                                  // Two free cells hold the map and the key. That is
                                                  // enough for GET, but HAS overflows on its opcode
                                                  // number and the update on the second copy of the
                                                  // map.
                                                  for (sp = 0; sp < STACK_SIZE - 2; ++sp)
                                                    stack[sp] = data(sp);
                                                })},
      {"the nesting limit reached", words(3, false, text("kano"), [] { nested_depth = NESTED_DEPTH_LIMIT; })},
  };
  static std::vector<std::string> names;
  names.clear();
  names.reserve(shapes.size() * states.size());
  std::vector<RunCase> all;
  for (const auto& [shape, cells, run] : shapes) {
    for (const auto& [state, prepare] : states) {
      names.push_back(std::string(shape) + " on " + state);
      all.push_back({names.back().c_str(), cells, prepare, run});
    }
  }
  return all;
}

TEST(MapRuns, LookupsLeaveTheStateOfTheCellsRunOneByOne) {
  for (const RunCase& c : lookup_cases()) {
    SCOPED_TRACE(c.name);
    MachineSnapshot fused = run_case(c, true);
    // Must be read before the second run loads its own cells. Without this check a case whose
    // cells were not fused at all would pass, since it would compare two equal runs.
    EXPECT_EQ(precomp[0].super, c.first_run);
    // Copied now, as the single run sets the two globals again before they are compared.
    const std::pair<int32_t, bool> fused_nesting{nested_depth, nesting_refused};
    MachineSnapshot single = run_case(c, false);
    EXPECT_EQ(fused.scalars, single.scalars);
    EXPECT_TRUE(fused.cells == single.cells);
    EXPECT_EQ(fused.messages, single.messages);
    EXPECT_EQ(fused_nesting, std::make_pair(nested_depth, nesting_refused));
  }
  // The cases leave the depth at its limit or a refusal set, which later tests in this process
  // would otherwise start from.
  nested_reset();
}

// Each case run with its fused runs and cell by cell leaves the same machine.
void expect_runs_agree(const std::vector<RunCase>& cases) {
  // Shared by the tests below. The fused run comes first, so the entry at cell 0 can be inspected
  // before the cell-by-cell run replaces it; the trace names the case, as a failure here would
  // point at the same lines for each of them.
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    MachineSnapshot fused = run_case(c, true);
    EXPECT_EQ(precomp[0].super, c.first_run);
    MachineSnapshot single = run_case(c, false);
    EXPECT_EQ(fused.scalars, single.scalars);
    EXPECT_TRUE(fused.cells == single.cells);
    EXPECT_EQ(fused.messages, single.messages);
  }
}

TEST(MapRuns, FieldAssignmentsLeaveTheStateOfTheCellsRunOneByOne) { expect_runs_agree(field_store_cases()); }

TEST(MapRuns, FieldOperatorsLeaveTheStateOfTheCellsRunOneByOne) { expect_runs_agree(field_op_cases()); }

TEST(MapRuns, FieldReadsLeaveTheStateOfTheCellsRunOneByOne) { expect_runs_agree(field_read_cases()); }

TEST(MapRuns, FieldWritesLeaveTheStateOfTheCellsRunOneByOne) { expect_runs_agree(field_write_cases()); }

TEST(MapRuns, FieldTestsLeaveTheStateOfTheCellsRunOneByOne) { expect_runs_agree(field_test_cases()); }

TEST(MapRuns, FieldRunsInARowLeaveTheStateOfTheCellsRunOneByOne) { expect_runs_agree(field_chain_cases()); }

TEST(MapRuns, ElementsStoredAndReadBackLeaveTheStateOfTheCellsRunOneByOne) {
  expect_runs_agree(element_cases());
}

TEST(MapRuns, LoopStepsLeaveTheStateOfTheCellsRunOneByOne) { expect_runs_agree(loop_step_cases()); }

TEST(MapRuns, GlobalMapRunsLeaveTheStateOfTheCellsRunOneByOne) {
  expect_runs_agree(globals_map_cases());
  // One of the states sets nested_depth to its limit, so the counters are cleared for the tests
  // that come after.
  nested_reset();
}

}  // namespace
