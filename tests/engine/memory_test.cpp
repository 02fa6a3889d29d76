// Stacks, pools, arenas, property lists, arrays and the collector.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/api.h"
#include "engine/engine.h"

namespace corvane {
namespace {

// Each test gets an engine built from host_; MemoryCapStopsWithOutOfMemory rebuilds it after
// setting a cap there.
class MemoryTest : public ::testing::Test {
 protected:
  void SetUp() override { e_ = create_engine(host_); }
  void TearDown() override { destroy_engine(e_); }

  std::string text(const Value& v) {
    std::size_t n = 0;
    const char* p = get_string(e_, &v, &n);
    return p ? std::string(p, n) : std::string("<none>");
  }
  std::string str_prop(Value o, const char* name) { return text(get_property(e_, o, name)); }

  EngineHost host_;
  Engine* e_ = nullptr;
};

TEST_F(MemoryTest, PodStackGrowsGeometricallyAndChargesTheEngine) {
  // Everything below is measured against this baseline, since the engine already uses memory once
  // created.
  std::size_t base = e_->heap.memory_used;
  {
    PodStack<std::uint32_t> s;
    const std::uint32_t ten[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_TRUE(s.append(e_, ten, 10));
    EXPECT_EQ(s.capacity(), 16u);  // the smallest block
    // The whole capacity is charged, not just the ten elements in use: 16 * 4 bytes.
    EXPECT_EQ(e_->heap.memory_used, base + 16 * sizeof(std::uint32_t));
    const std::uint32_t xy[] = {90, 91};
    ASSERT_TRUE(s.insert(e_, 2, xy, 2));
    EXPECT_EQ(std::vector<std::uint32_t>(s.begin(), s.end()),
              (std::vector<std::uint32_t>{0, 1, 90, 91, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_FALSE(s.insert(e_, 99, xy, 1));  // past the end
    EXPECT_EQ(s.size(), 12u);
    // A stack pushed to a million elements is copied a few dozen times, not
    // once every few elements.
    int moves = 0;
    for (std::uint32_t i = 0; i < 1000000; ++i) {
      std::uint32_t before = s.capacity();
      ASSERT_TRUE(s.push(e_, i));
      if (s.capacity() != before) ++moves;
    }
    // Starting from 16, doubling reaches a million elements in about 16 moves; the bound of 40
    // allows a smaller growth factor but rules out growth by a fixed step.
    EXPECT_LT(moves, 40);
    EXPECT_EQ(s.top(), 999999u);
    EXPECT_EQ(s.pop(), 999999u);
    s.truncate(3);
    EXPECT_EQ(s.size(), 3u);
    EXPECT_TRUE(s.set_capacity(e_, 1));  // never below the size
    EXPECT_EQ(s.capacity(), 3u);
    // The charge follows the capacity down to 3 * 4 bytes.
    EXPECT_EQ(e_->heap.memory_used, base + 3 * sizeof(std::uint32_t));
    s.release(e_);
    EXPECT_EQ(e_->heap.memory_used, base);
    EXPECT_TRUE(s.empty());
  }
  // Under the engine's cap a push fails and leaves the stack as it was.
  e_->host.memory_cap = e_->heap.memory_used + 1000;
  PodStack<Value> s;
  std::uint32_t pushed = 0;
  while (s.push(e_, make_number(pushed))) ++pushed;
  // More than 16 pushes means the stack grew at least once under the cap before a push failed.
  EXPECT_GT(pushed, 16u);
  EXPECT_LE(pushed, 125u);
  // The refused push changes nothing: size and top are those of the last push that succeeded.
  EXPECT_EQ(s.size(), pushed);
  EXPECT_EQ(s.top(), make_number(pushed - 1));
  EXPECT_LE(e_->heap.memory_used, e_->host.memory_cap);
  s.release(e_);
}

// The garbage made first sits in front of the live entries, so moving those entries forward lowers
// their payloads.
TEST_F(MemoryTest, CollectionMovesPoolEntriesAndUpdatesEveryReference) {
  make_string(e_, "garbage text in front");
  make_bytes(e_, "garbage bytes in front", 22);
  Value s = make_string(e_, "a live string");
  Value b = make_bytes(e_, "live bytes", 10);
  Value r1 = s, r2 = s, rb = b, obj = make_object(e_);
  // Each root is registered by the variable's address so the collector can rewrite it; r1 and r2
  // hold the same string to show both copies get the same new value.
  add_root(e_, &r1);
  add_root(e_, &r2);
  add_root(e_, &rb);
  add_root(e_, &obj);
  set_property(e_, obj, "k", s);
  set_property(e_, obj, "bytes", b);
  // A data stack slot is another place that has to be rewritten; it is popped again before the
  // test ends.
  e_->stacks.data.push(e_, s);
  std::uint64_t before = value_payload(s), before_b = value_payload(b);

  collect(e_, false);

  EXPECT_LT(value_payload(r1), before);
  EXPECT_LT(value_payload(rb), before_b);
  EXPECT_EQ(r1, r2);
  EXPECT_EQ(get_property(e_, obj, "k"), r1);
  EXPECT_EQ(e_->stacks.data.top(), r1);
  EXPECT_EQ(text(r1), "a live string");
  EXPECT_EQ(get_property(e_, obj, "bytes"), rb);
  std::size_t n = 0;
  const std::uint8_t* p = get_bytes(e_, &rb, &n);
  ASSERT_EQ(n, 10u);
  EXPECT_EQ(std::memcmp(p, "live bytes", 10), 0);
  // The pool is the leading byte and the live entries; a second collection changes nothing.
  std::uint32_t length = e_->pools.strings.size();
  collect(e_, false);
  EXPECT_EQ(e_->pools.strings.size(), length);
  EXPECT_EQ(text(r1), "a live string");
  e_->stacks.data.pop();
  remove_root(e_, &obj);
  remove_root(e_, &rb);
  remove_root(e_, &r2);
  remove_root(e_, &r1);
}

TEST_F(MemoryTest, StringOfADeletedPropertyLeavesThePool) {
  Value obj = make_object(e_);
  add_root(e_, &obj);
  set_property(e_, obj, "s", make_string(e_, "twenty bytes of text"));
  // This first collection settles the pool, so the size read next counts only live entries.
  collect(e_, false);
  std::uint32_t with = e_->pools.strings.size();
  EXPECT_EQ(delete_property(e_, obj, "s"), 0);
  // Deleting again finds nothing and returns -1.
  EXPECT_EQ(delete_property(e_, obj, "s"), -1);
  // Only a collection takes the deleted string's entry out of the pool.
  collect(e_, false);
  EXPECT_EQ(e_->pools.strings.size(), with - 22);  // varint + 20 bytes + NUL
  remove_root(e_, &obj);
}

TEST_F(MemoryTest, BytesEntriesArePaddedAndZeroFilled) {
  std::uint32_t before = e_->pools.bytes.size();
  Value one = make_bytes(e_, "x", 1);
  // A one-byte entry grows the pool by 7 bytes, so entries take room beyond their data.
  EXPECT_EQ(e_->pools.bytes.size() - before, 7u);
  // A null source gives zero-filled bytes of the requested length.
  Value zeros = make_bytes(e_, nullptr, 3);
  std::size_t n = 0;
  const std::uint8_t* p = get_bytes(e_, &zeros, &n);
  ASSERT_EQ(n, 3u);
  EXPECT_EQ(p[0] | p[1] | p[2], 0);
  p = get_bytes(e_, &one, &n);
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(p[0], 'x');
}

TEST_F(MemoryTest, FullCollectionTrimsThePools) {
  for (int i = 0; i < 500; ++i) make_string(e_, "some garbage string");
  for (int i = 0; i < 200; ++i) make_bytes(e_, nullptr, 50);
  Value keep = make_string(e_, "kept across collection");
  add_root(e_, &keep);
  collect(e_, true);
  // After a full collection each pool keeps exactly 200 bytes of room past its contents, however
  // much garbage was dropped.
  EXPECT_EQ(e_->pools.strings.capacity(), e_->pools.strings.size() + 200);
  EXPECT_EQ(e_->pools.bytes.capacity(), e_->pools.bytes.size() + 200);
  EXPECT_EQ(text(keep), "kept across collection");
  remove_root(e_, &keep);
}

TEST_F(MemoryTest, PropertiesNewestFirstAndLookup) {
  Value o = make_object(e_);
  set_property(e_, o, "a", make_number(1));
  set_property(e_, o, "b", make_number(2));
  set_property(e_, o, "a long name", make_number(3));
  set_property(e_, o, "a", make_number(4));  // replaces, keeps its place
  std::vector<std::string> names;
  Value iter = VALUE_UNDEFINED;
  for (Value k = next_property(e_, o, &iter); !is_undefined(k); k = next_property(e_, o, &iter))
    names.push_back(text(k));
  // Newest first, with the replaced a still in its original, oldest place.
  EXPECT_EQ(names, (std::vector<std::string>{"a long name", "b", "a"}));
  EXPECT_TRUE(is_undefined(iter));
  EXPECT_EQ(get_double(get_property(e_, o, "a")), 4);
  EXPECT_EQ(get_double(get_property(e_, o, "a long name")), 3);
  // A prefix of a long name matches nothing.
  EXPECT_TRUE(is_undefined(get_property(e_, o, "a long nam")));
  // Keys given as values name the same properties: 1 and "1", true and "true".
  set_property_value(e_, o, make_number(1), make_number(10));
  set_property_value(e_, o, VALUE_TRUE, make_number(11));
  EXPECT_EQ(get_double(get_property(e_, o, "1")), 10);
  EXPECT_EQ(get_double(get_property_value(e_, o, make_string(e_, "true"))), 11);
  // A short foreign key finds the inline-named property.
  static const char host_name[] = "b";
  EXPECT_EQ(get_double(get_property_value(e_, o, make_foreign_string(e_, host_name))), 2);
  // A longer foreign key is copied: the name stays after the host text changes.
  char host_long[] = "host-owned name";
  set_property_value(e_, o, make_foreign_string(e_, host_long), make_number(5));
  host_long[0] = 'X';
  EXPECT_EQ(get_double(get_property(e_, o, "host-owned name")), 5);
  // A non-object target is refused with not_an_object, and an object used as a key fails to store.
  EXPECT_EQ(set_property(e_, make_number(3), "x", VALUE_NULL), Stored::not_an_object);
  EXPECT_EQ(set_property_value(e_, o, make_object(e_), VALUE_NULL), Stored::failed);
}

TEST_F(MemoryTest, ForInSurvivesDeletionAndCollection) {
  Value o = make_object(e_);
  add_root(e_, &o);
  for (const char* n : {"a", "b", "c", "d", "e", "f"}) set_property(e_, o, n, make_number(1));
  Value iter = VALUE_UNDEFINED;
  // The iterator value is rooted too, since it is carried across the collection below.
  add_root(e_, &iter);
  std::vector<std::string> seen{text(next_property(e_, o, &iter))};
  // Delete the current property and the one after it, collect, and reuse
  // every free cell before the loop goes on.
  delete_property(e_, o, "f");
  delete_property(e_, o, "e");
  collect(e_, false);
  // These 200 objects and their properties take up the cells just freed before the loop resumes.
  for (int i = 0; i < 200; ++i) set_property(e_, make_object(e_), "zzz", make_number(i));
  for (Value k = next_property(e_, o, &iter); !is_undefined(k); k = next_property(e_, o, &iter))
    seen.push_back(text(k));
  // e still appears, although it was deleted before the loop reached it.
  EXPECT_EQ(seen, (std::vector<std::string>{"f", "e", "d", "c", "b", "a"}));
  remove_root(e_, &iter);
  remove_root(e_, &o);
}

TEST_F(MemoryTest, PrototypeChainAndCycles) {
  Value p2 = make_object(e_), p1 = make_object(e_), o = make_object(e_);
  set_property(e_, p2, "x", make_number(7));
  // Prototype links are ordinary properties named __p; get_with_prototype follows them, and
  // get_property does not.
  set_property(e_, p1, "__p", p2);
  set_property(e_, o, "__p", p1);
  Value x = make_string(e_, "x");
  EXPECT_EQ(get_double(get_with_prototype(e_, o, x)), 7);
  EXPECT_TRUE(is_undefined(get_property(e_, o, "x")));  // own only
  EXPECT_TRUE(is_undefined(get_with_prototype(e_, o, make_string(e_, "y"))));
  // Cycles end the lookup with undefined.
  set_property(e_, p2, "__p", o);
  EXPECT_TRUE(is_undefined(get_with_prototype(e_, o, make_string(e_, "y"))));
  Value self = make_object(e_);
  set_property(e_, self, "__p", self);
  EXPECT_TRUE(is_undefined(get_with_prototype(e_, self, x)));
  // A non-object link ends the chain.
  Value q = make_object(e_);
  set_property(e_, q, "__p", make_number(1));
  EXPECT_TRUE(is_undefined(get_with_prototype(e_, q, x)));
}

// Past a few dozen properties lookups go through the name index; the list,
// and with it the order of for-in, stays newest first through deletions,
// re-additions and collections that move the long names in the pool.
TEST_F(MemoryTest, ManyPropertiesKeepOrderAndLookups) {
  Value o = make_object(e_);
  add_root(e_, &o);
  std::vector<std::string> model;  // newest first, like the list
  // Every third name is a bare number and the rest are long names, so short and long names are
  // mixed.
  auto name = [](int i) { return i % 3 ? "long-name-" + std::to_string(i) : std::to_string(i); };
  for (int i = 0; i < 400; ++i) {
    ASSERT_EQ(set_property(e_, o, name(i).c_str(), make_number(i)), Stored::yes);
    model.insert(model.begin(), name(i));
  }
  // Removes the 58 multiples of 7 from 0 to 399.
  for (int i = 0; i < 400; i += 7) {
    ASSERT_EQ(delete_property(e_, o, name(i).c_str()), 0);
    model.erase(std::find(model.begin(), model.end(), name(i)));
  }
  // A full collection moves the long names in the pool before the re-additions and lookups.
  collect(e_, true);
  // Multiples of 14 come back at the front with value -i; the odd multiples of 7 stay deleted.
  for (int i = 0; i < 400; i += 14) {
    set_property(e_, o, name(i).c_str(), make_number(-i));
    model.insert(model.begin(), name(i));
  }
  set_property(e_, o, name(1).c_str(), make_number(1001));  // replaces in place
  for (int i = 0; i < 400; ++i) {
    Value v = get_property(e_, o, name(i).c_str());
    if (i % 14 == 0) EXPECT_EQ(get_double(v), -i) << name(i);
    else if (i % 7 == 0) EXPECT_TRUE(is_undefined(v)) << name(i);
    else EXPECT_EQ(get_double(v), i == 1 ? 1001 : i) << name(i);
  }
  EXPECT_TRUE(is_undefined(get_property(e_, o, "long-name-")));
  EXPECT_TRUE(is_undefined(get_property(e_, o, "9999")));
  // The short forms of a name are one property; a longer name is another.
  EXPECT_EQ(get_double(get_property_value(e_, o, make_number(3))), 3);
  std::vector<std::string> names;
  Value iter = VALUE_UNDEFINED;
  for (Value k = next_property(e_, o, &iter); !is_undefined(k); k = next_property(e_, o, &iter))
    names.push_back(text(k));
  EXPECT_EQ(names, model);
  remove_root(e_, &o);
}

TEST_F(MemoryTest, ArrayLengthRule) {
  struct Case {
    std::vector<const char*> names;
    std::uint64_t length;
  } cases[] = {
      {{}, 0},
      {{"0", "5", "x"}, 6},
      {{"05"}, 6},
      {{"x", "-1", "1.5", " 2", ""}, 0},
      {{"3", "10", "2"}, 11},
  };
  // The length is one past the largest name made only of digits: 0 and 5 give 6, 05 counts as 5,
  // and names with a sign, a point, a blank or no characters do not count.
  for (const Case& c : cases) {
    Value a = make_array(e_);
    for (const char* n : c.names) set_property(e_, a, n, VALUE_TRUE);
    EXPECT_EQ(array_length(e_, a), c.length);
  }
}

TEST_F(MemoryTest, LargeArraysKeepTheRuleThroughChanges) {
  Value a = make_array(e_);
  add_root(e_, &a);
  for (int i = 0; i < 100000; ++i) {
    ASSERT_EQ(array_append(e_, a, make_number(i)), Stored::yes);
    collect_if_requested(e_);
  }
  EXPECT_EQ(array_length(e_, a), 100000u);
  EXPECT_EQ(get_double(array_get(e_, a, 99999)), 99999);
  EXPECT_EQ(get_double(get_property(e_, a, "31415")), 31415);
  EXPECT_TRUE(is_undefined(get_property(e_, a, "031415")));
  EXPECT_EQ(delete_property(e_, a, "99999"), 0);
  EXPECT_EQ(delete_property(e_, a, "99998"), 0);
  // With the two top elements gone, the length falls to 99998, one past 99997.
  EXPECT_EQ(array_length(e_, a), 99998u);
  EXPECT_TRUE(is_undefined(array_get(e_, a, 99998)));
  set_property(e_, a, "0200000", VALUE_TRUE);  // counts, but is not element 200000
  EXPECT_EQ(array_length(e_, a), 200001u);
  EXPECT_TRUE(is_undefined(array_get(e_, a, 200000)));
  delete_property(e_, a, "0200000");
  // Deleting it brings the length back to 99998, so the length is not a high-water mark.
  EXPECT_EQ(array_length(e_, a), 99998u);
  array_set(e_, a, 5000000, VALUE_NULL);  // far beyond: still found
  EXPECT_EQ(array_length(e_, a), 5000001u);
  EXPECT_TRUE(is_null(array_get(e_, a, 5000000)));
  EXPECT_EQ(get_double(array_get(e_, a, 77)), 77);
  collect(e_, false);
  EXPECT_EQ(get_double(array_get(e_, a, 12345)), 12345);
  remove_root(e_, &a);
}

TEST_F(MemoryTest, AllocationRequestsCollectionAndReusesCells) {
  while (e_->heap.objects.free_count != 3) make_object(e_);
  // The flag is cleared so the check below sees only what the next allocation sets, taken while
  // three cells are free.
  e_->heap.flags = 0;
  make_object(e_);
  EXPECT_TRUE(e_->heap.flags & ENGINE_COLLECT_REQUESTED);
  collect_if_requested(e_);
  EXPECT_FALSE(e_->heap.flags & ENGINE_COLLECT_REQUESTED);
  // Garbage made between collections never makes the arenas grow without bound.
  std::uint32_t cells = 0;
  for (int round = 0; round < 50; ++round) {
    for (int i = 0; i < 100; ++i) set_property(e_, make_object(e_), "p", make_number(i));
    collect_if_requested(e_);
    collect(e_, false);
    // Round 10 is the baseline, taken once several rounds have run; later rounds must not go past
    // it.
    if (round == 10) cells = e_->heap.objects.total_cells + e_->heap.properties.total_cells;
  }
  EXPECT_LE(e_->heap.objects.total_cells + e_->heap.properties.total_cells, cells);
}

// A scope never becomes a script value, so the run loop gives the cells of
// a call's scopes (its own, a block's, a loop's) back once it leaves them,
// while the values they held live on.
TEST_F(MemoryTest, ScopesGoBackToTheArenasWhenLeft) {
  const std::string setup =
      "var f = function (a, b) { let s = {sum: a + b}; if (a > 0) { let t = 1; }"
      " for (let i = 0; i < 2; i++) { let u = i; } return s; }; var kept = f(0, 1);";
  ASSERT_EQ(execute(e_, "setup.js", setup.data(), setup.size(), nullptr), 0);
  // Collects first so the free counts below are a settled baseline.
  collect(e_, false);
  const std::uint32_t objects = e_->heap.objects.free_count;
  const std::uint32_t properties = e_->heap.properties.free_count;
  // With over 100 object cells free, the calls can take cells without the arena growing, which
  // would change the counts for another reason.
  ASSERT_GT(objects, 100u);
  const std::string calls = "f(1, 2).sum + f(3, 4).sum + kept.sum";
  Value out = VALUE_UNDEFINED;
  ASSERT_EQ(execute(e_, "calls.js", calls.data(), calls.size(), &out), 0);
  // 3 and 7 come from the two calls and 1 comes from kept.
  EXPECT_EQ(get_double(out), 11);
  // Only the two returned objects and their one property each stay taken.
  EXPECT_EQ(e_->heap.objects.free_count, objects - 2);
  EXPECT_EQ(e_->heap.properties.free_count, properties - 2);
}

TEST_F(MemoryTest, DeepNestingIsMarkedWithoutRecursion) {
  Value head = make_object(e_);
  add_root(e_, &head);
  Value cur = head;
  for (int i = 0; i < 300000; ++i) {
    Value next = make_object(e_);
    set_property(e_, cur, "n", next);
    set_property(e_, cur, "s", make_string(e_, "payload string"));
    cur = next;
  }
  // Marks a chain 300000 objects deep; the walk below checks that every sampled node and its
  // string survived.
  collect(e_, false);
  int depth = 0;
  for (Value v = head; is_object(v); v = get_property(e_, v, "n")) {
    if (depth % 50000 == 0 && depth < 300000) {
      ASSERT_EQ(str_prop(v, "s"), "payload string");
    }
    ++depth;
  }
  // 300001 objects: the head plus one made in each of the 300000 rounds.
  EXPECT_EQ(depth, 300001);
  remove_root(e_, &head);
}

TEST_F(MemoryTest, FullWorkListFallsBackToRescanning) {
  // A work list of two entries overflows at once on this wide root, forcing the rescanning path.
  e_->heap.mark_stack_limit = 2;
  Value root = make_object(e_);
  add_root(e_, &root);
  // A wide object whose members nest, and a chain below each member.
  for (int i = 0; i < 50; ++i) {
    Value member = make_object(e_);
    char name[8];
    std::snprintf(name, sizeof name, "m%d", i);
    set_property(e_, root, name, member);
    Value cur = member;
    for (int d = 0; d < 20; ++d) {
      Value next = make_object(e_);
      set_property(e_, cur, "n", next);
      set_property(e_, cur, "s", make_string(e_, "nested payload"));
      cur = next;
    }
  }
  make_object(e_);  // garbage
  collect(e_, false);
  std::uint32_t free_after_first = e_->heap.objects.free_count;
  collect(e_, false);
  EXPECT_EQ(e_->heap.objects.free_count, free_after_first);  // nothing live was freed the first time
  for (int i = 0; i < 50; i += 7) {
    char name[8];
    std::snprintf(name, sizeof name, "m%d", i);
    int depth = 0;
    // The loop stops at the last node, which has no n, so each chain counts its 20 nodes that
    // carry a string.
    for (Value v = get_property(e_, root, name); is_object(get_property(e_, v, "n")); v = get_property(e_, v, "n")) {
      ASSERT_EQ(str_prop(v, "s"), "nested payload");
      ++depth;
    }
    EXPECT_EQ(depth, 20);
  }
  remove_root(e_, &root);
}

TEST_F(MemoryTest, MemoryCapStopsWithOutOfMemory) {
  destroy_engine(e_);
  // A cap of 1 << 19 = 524288 bytes fits at most about 524 strings of 1000 bytes, hence fewer than
  // 600 appends.
  host_.memory_cap = 1 << 19;
  e_ = create_engine(host_);
  Value arr = make_array(e_);
  add_root(e_, &arr);
  std::string chunk(1000, 'm');
  int made = 0;
  while (error_code(e_) == NO_ERROR && made < 100000) {
    array_append(e_, arr, make_string(e_, chunk));
    collect_if_requested(e_);
    ++made;
  }
  EXPECT_EQ(error_code(e_), OUT_OF_MEMORY);
  EXPECT_STREQ(error_text(e_), "Out of memory!");
  EXPECT_LT(made, 600);
  // The refused allocation leaves the use at or under the cap.
  EXPECT_LE(e_->heap.memory_used, host_.memory_cap);
  // Cells hit the same cap.
  replace_error(e_, 0, nullptr);
  // With the error cleared, this loop runs until cells, not pool bytes, hit the cap.
  while (error_code(e_) == NO_ERROR && made < 10000000) {
    make_object(e_);
    ++made;
  }
  EXPECT_EQ(error_code(e_), OUT_OF_MEMORY);
  // Once out of memory, object creation gives undefined instead of an object.
  EXPECT_TRUE(is_undefined(make_object(e_)));
  remove_root(e_, &arr);
}

}  // namespace
}  // namespace corvane
