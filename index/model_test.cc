// The whole library against a plain in-memory model: long random sequences
// of changes, searches and cursor moves on three files open at once (so the
// pool is shared), with the invariant check after every batch.
//
// Each file grows to HOLV_MODEL_HEIGHT levels (3 by default), shrinks back
// to empty, and starts over. HOLV_MODEL_OPS sets the number of operations
// (a short run by default), HOLV_MODEL_SEED the seed. Every failure names
// the seed and the step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>

#include "index/check.h"
#include "index/internal.h"
#include "testing/index_tree.h"
#include "testing/files.h"

using namespace index_layout;
using index_layout::key_less;
using index_testing::show;
using testing_support::ScratchDir;

namespace {

// One stored pair as the model sees it. text() has to match what show() gives for a KeyEntry and
// what walk() gives for each entry, because the checks compare those strings.
struct Entry {
  std::string key;
  std::int32_t address;
  std::string text() const { return key + "@" + std::to_string(address); }
};

// Where the model's cursor stands, as far as the library promises it.
struct Cursor {
  // With the cursor on 5, next must give 6 and prev 4. Before 5 is the gap in front of entry 5:
  // next gives 5, prev 4, and i == model.size() is the gap after the last entry. With next_only 5,
  // next gives 5 but prev may give 4 or 3. With unknown, any stored entry or -2 is accepted.
  enum Kind { on, before, next_only, unknown } kind = before;
  // An index into File::model, so it goes stale when the model changes; every insert and delete
  // must set the cursor again.
  std::size_t i = 0;
};

struct File {
  std::string path;
  std::int16_t dups = 0;
  IndexFile ix{};
  std::vector<Entry> model;  // key order; equal keys newest first
  Cursor cursor;
  bool growing = true;

  // Index of the first entry whose key is not less than k, or model.size() when there is none.
  // Among equal keys that is the newest, so inserting at this index keeps newest first.
  std::size_t lower(const std::string& k) const {
    return static_cast<std::size_t>(std::lower_bound(model.begin(), model.end(), k,
                                                     [](const Entry& e, const std::string& v) {
                                                       return key_less(e.key, v);
                                                     }) -
                                    model.begin());
  }
  std::size_t upper(const std::string& k) const {
    std::size_t i = lower(k);
    while (i < model.size() && model[i].key == k) ++i;
    return i;
  }
  // At most one entry can match, since each insert uses its own step as the address. Returns
  // model.size() when the pair is not stored.
  std::size_t index_of(const std::string& k, std::int32_t a) const {
    for (std::size_t i = lower(k); i < model.size() && model[i].key == k; ++i)
      if (model[i].address == a) return i;
    return model.size();
  }
};

class ModelRun {
 public:
  ModelRun(std::uint32_t seed, long ops, int target_height)
      : seed_(seed), ops_(ops), target_height_(target_height), rng_(seed) {}

  void run() {
    // One file that refuses duplicate keys and two that take them.
    std::int16_t dups[] = {0, 1, 1};
    for (int f = 0; f < 3; ++f) {
      // Held by pointer so that an IndexFile keeps its address while files_ grows: the library's
      // state.current_index points at one.
      auto file = std::make_unique<File>();
      file->path = dir_.file("m" + std::to_string(f) + ".inx");
      file->dups = dups[f];
      index_create(file->path, file->ix, file->dups);
      files_.push_back(std::move(file));
    }
    // An ASSERT in a helper returns from that helper only, perhaps before the model was updated,
    // so the loop itself has to stop at the first failure.
    for (step_ = 0; step_ < ops_ && !::testing::Test::HasFailure(); ++step_) {
      // One file at a time takes most of the work, so each grows deep.
      int focus = static_cast<int>(step_ / 40000 % 3);
      // Eight draws in ten go to the focus file and the rest are spread over all three, so it gets
      // about 87% of the work and the others keep competing for pool slots.
      File& f = *files_[pick(0, 9) < 8 ? focus : pick(0, 2)];
      one_operation(f);
      // A table that no longer tells where its node's entries start would
      // have searches bisect over the wrong bytes.
      if (!index_detail::tables_agree()) ADD_FAILURE() << where() << ": an entry table disagrees with its node";
      if (step_ % 2000 == 1999) check_all();
    }
    check_all();
    for (auto& f : files_) index_close(f->ix);
  }

  int max_height = 0;
  long emptied = 0;

 private:
  // Both ends are included. Each call moves the one generator on, so adding, dropping or
  // reordering a draw changes the whole run that a seed stands for.
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  std::string where() const { return "seed " + std::to_string(seed_) + " step " + std::to_string(step_); }

  // Mostly long keys, so that trees grow deep; some short ones, so that
  // duplicates, prefixes and the empty key come up often.
  std::string random_key() {
    // Seven bytes with no closing NUL, which the pick(0, 6) below must match. The last two escapes
    // are negative where char is signed, so a signed comparison would order them differently from
    // an unsigned one.
    static const char alphabet[] = {'A', 'B', 'a', '\x7f', '\x80', '\xe9', '-'};
    int length = pick(0, 9) < 8 ? pick(18, 24) : pick(0, 3);
    std::string k;
    for (int i = 0; i < length; ++i) k += alphabet[pick(0, 6)];
    return k;
  }

  KeyEntry record(const std::string& k, std::int32_t address) {
    KeyEntry e = *make_key_entry(k, address);
    store32(e.bytes.data(), pick(-5, 5000));  // the right field is not an input
    return e;
  }

  void expect_entry(const KeyEntry& got, const Entry& want, const char* what) {
    EXPECT_EQ(show(got), want.text()) << what << ", " << where();
  }

  // A new node comes either from the head of the free list, which changes the head but not the
  // length, or from the end of the file, so both must be compared with their values from before
  // the insert.
  bool split_seen(File& f, std::uintmax_t length_before, std::int32_t head_before) {
    return std::filesystem::file_size(f.path) != length_before || free_head_of(f.ix.header.data()) != head_before;
  }

  void one_operation(File& f) {
    int height = height_of(f.ix.header.data());
    max_height = std::max(max_height, height);
    // A file turns to shrinking when it reaches the target height and back to growing only once
    // its model is empty. A new file starts out growing, so its first empty state is not counted
    // in emptied.
    if (f.growing && height >= target_height_) f.growing = false;
    if (!f.growing && f.model.empty()) f.growing = true, ++emptied;
    // Phases of growth to four levels and of shrinking back to empty.
    int r = pick(0, 99);
    // While growing, 0 to 69 insert and 70 to 74 delete; while shrinking the two swap, so the file
    // changes size in one direction but still meets the opposite operation.
    if (r < 75) return f.growing == (r < 70) ? do_insert(f) : do_delete(f);
    if (r < 79) return do_find(f);
    if (r < 83) return do_locate(f);
    if (r < 87) return do_find_entry(f);
    if (r < 92) return do_step(f, true);
    if (r < 96) return do_step(f, false);
    if (r < 97) return index_first(f.ix), void(f.cursor = {Cursor::before, 0});
    if (r < 98) return index_last(f.ix), void(f.cursor = {Cursor::before, f.model.size()});
    // The model's cursor is left alone here: a flush must not move the library's.
    if (r < 99) return index_flush(f.ix);
    // Reopening into a fresh IndexFile means that later results can come only from what close
    // wrote to disk.
    index_close(f.ix);
    f.ix = IndexFile{};
    index_open(f.path, f.ix, f.dups);
    f.cursor = {Cursor::before, 0};
  }

  // An existing key most of the time, so that searches and deletions hit.
  std::pair<std::string, std::int32_t> some_entry(File& f) {
    if (!f.model.empty() && pick(0, 9) < 8) {
      const Entry& e = f.model[static_cast<std::size_t>(pick(0, static_cast<int>(f.model.size()) - 1))];
      // -7 is never a stored address, since addresses are step numbers from 0 up. It gives a
      // present key with an absent address, which only the files with duplicates tell apart.
      return {e.key, pick(0, 9) < 8 ? e.address : -7};
    }
    return {random_key(), -7};
  }

  void do_insert(File& f) {
    std::string k = random_key();
    auto address = static_cast<std::int32_t>(step_);
    KeyEntry e = record(k, address);
    const KeyEntry before = e;
    // Presence, length and free list head must all be taken before the insert, which changes them.
    bool present = f.lower(k) < f.model.size() && f.model[f.lower(k)].key == k;
    std::uintmax_t length = std::filesystem::file_size(f.path);
    std::int32_t head = free_head_of(f.ix.header.data());
    int result = index_insert(e, f.ix);
    if (f.dups == 0 && present) {
      EXPECT_EQ(result, 0) << "refused insert, " << where();
      EXPECT_EQ(e.bytes, before.bytes) << "refused insert, " << where();
      f.cursor = {Cursor::unknown, 0};
      return;
    }
    ASSERT_EQ(result, 1) << "insert, " << where();
    // record() filled this field with a random number, so -1 shows that the insert set it.
    EXPECT_EQ(key_entry_right(e), -1) << where();
    std::size_t at = f.lower(k);
    f.model.insert(f.model.begin() + static_cast<std::ptrdiff_t>(at), Entry{k, address});
    // Say the new entry is at 5. Without a split the cursor is on it: next gives 6, prev 4. After
    // a split, next gives 6 in a file without duplicates, but the new entry 5 again in one with
    // them.
    if (!split_seen(f, length, head))
      f.cursor = {Cursor::on, at};
    else
      f.cursor = {Cursor::next_only, f.dups ? at : at + 1};
  }

  void do_delete(File& f) {
    auto [k, a] = some_entry(f);
    KeyEntry e = record(k, a);
    const KeyEntry before = e;
    // With duplicates the address picks one of the equal entries; without them the key alone
    // decides, so a record with address -7 still deletes.
    std::size_t i = f.dups ? f.index_of(k, a) : (f.lower(k) < f.model.size() && f.model[f.lower(k)].key == k
                                                     ? f.lower(k)
                                                     : f.model.size());
    int result = index_delete(e, f.ix);
    if (i == f.model.size()) {
      EXPECT_EQ(result, 0) << "delete of an absent entry, " << where();
      EXPECT_EQ(e.bytes, before.bytes) << where();
      f.cursor = {Cursor::unknown, 0};
      return;
    }
    ASSERT_EQ(result, 1) << "delete, " << where();
    EXPECT_EQ(key_entry_address(e), f.model[i].address) << where();
    f.model.erase(f.model.begin() + static_cast<std::ptrdiff_t>(i));
    // Taken after the erase, and it is the first of any equal keys left, not the place of the
    // removed one. With k at 4, 5 and 6, deleting 5 makes next give 4.
    f.cursor = {Cursor::next_only, f.lower(k)};
  }

  void do_find(File& f) {
    auto [k, a] = some_entry(f);
    KeyEntry e = record(k, a);
    const KeyEntry before = e;
    // Find goes by key alone: among equal keys it must give the newest, whatever address was asked
    // for.
    std::size_t lb = f.lower(k);
    bool present = lb < f.model.size() && f.model[lb].key == k;
    int result = index_find(e, f.ix);
    EXPECT_EQ(result, present ? 1 : 0) << "find, " << where();
    if (present) {
      expect_entry(e, f.model[lb], "find");
      f.cursor = {Cursor::on, lb};
    } else {
      EXPECT_EQ(e.bytes, before.bytes) << where();
      f.cursor = {Cursor::next_only, lb};
    }
  }

  void do_locate(File& f) {
    auto [k, a] = some_entry(f);
    // One time in four the key is cut to a random prefix, possibly empty, which is often not
    // stored but has a greater key after it: the case where locate returns 0 and still fills in
    // the record.
    if (pick(0, 3) == 0) k = k.substr(0, static_cast<std::size_t>(pick(0, static_cast<int>(k.size()))));
    KeyEntry e = record(k, a);
    const KeyEntry before = e;
    std::size_t lb = f.lower(k);
    int result = index_locate(e, f.ix);
    if (lb == f.model.size()) {
      EXPECT_EQ(result, -2) << "locate, " << where();
      EXPECT_EQ(e.bytes, before.bytes) << where();
      f.cursor = {Cursor::before, f.model.size()};
      return;
    }
    EXPECT_EQ(result, f.model[lb].key == k ? 1 : 0) << "locate, " << where();
    expect_entry(e, f.model[lb], "locate");
    f.cursor = {Cursor::on, lb};
  }

  void do_find_entry(File& f) {
    auto [k, a] = some_entry(f);
    KeyEntry e = record(k, a);
    const KeyEntry before = e;
    std::size_t lb = f.lower(k);
    bool key_present = lb < f.model.size() && f.model[lb].key == k;
    std::size_t i = f.dups ? f.index_of(k, a) : (key_present ? lb : f.model.size());
    int result = index_find_entry(e, f.ix);
    if (i < f.model.size()) {
      EXPECT_EQ(result, 1) << "find_entry, " << where();
      expect_entry(e, f.model[i], "find_entry");
      f.cursor = {Cursor::on, i};
      return;
    }
    EXPECT_EQ(result, 0) << "find_entry, " << where();
    EXPECT_EQ(e.bytes, before.bytes) << where();
    // If the key is stored but the address is not, the cursor ends on the first entry past the
    // equal keys, so next skips that entry: with upper(k) at 8, next gives 9 and prev 7.
    if (!key_present)
      f.cursor = {Cursor::next_only, lb};
    else if (f.upper(k) < f.model.size())
      f.cursor = {Cursor::on, f.upper(k)};
    else
      f.cursor = {Cursor::before, f.model.size()};
  }

  void do_step(File& f, bool forward) {
    KeyEntry e = record("", 0);
    const KeyEntry before = e;
    int result = forward ? index_next(e, f.ix) : index_prev(e, f.ix);
    std::size_t n = f.model.size();
    // The entries the cursor may give; empty when it may give none.
    std::vector<long> allowed;
    const Cursor& c = f.cursor;
    // Signed, so that stepping back from entry 0 gives -1, which counts as running off the front.
    long i = static_cast<long>(c.i);
    switch (c.kind) {
      case Cursor::on: allowed = {forward ? i + 1 : i - 1}; break;
      case Cursor::before: allowed = {forward ? i : i - 1}; break;
      case Cursor::next_only:
        if (forward)
          allowed = {i};
        else
          allowed = {i - 1, i - 2};
        break;
      case Cursor::unknown: break;
    }
    if (result == -2) {
      EXPECT_EQ(e.bytes, before.bytes) << where();
      if (c.kind != Cursor::unknown) {
        // One candidate out of range is enough to allow -2. For prev from next_only 1 the
        // candidates are 0 and -1, so both entry 0 and -2 pass.
        bool none = std::any_of(allowed.begin(), allowed.end(), [&](long a) { return a < 0 || a >= long(n); });
        EXPECT_TRUE(none) << (forward ? "next" : "prev") << " gave -2, " << where();
      }
      f.cursor = {Cursor::before, forward ? n : 0};
      return;
    }
    ASSERT_EQ(result, 1) << where();
    std::size_t got = f.index_of(std::string(key_entry_key(e)), key_entry_address(e));
    ASSERT_LT(got, n) << (forward ? "next" : "prev") << " gave " << show(e) << ", not stored, " << where();
    if (c.kind != Cursor::unknown) {
      EXPECT_TRUE(std::find(allowed.begin(), allowed.end(), long(got)) != allowed.end())
          << (forward ? "next" : "prev") << " gave " << show(e) << " at " << got << ", " << where();
    }
    // Whatever entry came back, the position is now exact, which is how an unknown cursor becomes
    // known again.
    f.cursor = {Cursor::on, got};
  }

  void check_all() {
    for (auto& fp : files_) {
      File& f = *fp;
      // The checker is given the path, not the open IndexFile, so changed nodes still in the pool
      // and the header must reach the disk first.
      index_flush(f.ix);
      index_inspect::CheckReport report = index_inspect::index_check_file(f.path, f.dups);
      EXPECT_TRUE(report.sound()) << where() << ": " << f.path << ": "
                                  << (report.problems.empty() ? report.error : report.problems.front());
      EXPECT_EQ(report.entries, static_cast<long>(f.model.size())) << where();
      std::vector<std::string> want;
      for (const Entry& e : f.model) want.push_back(e.text());
      // Compares order as well as content, including newest first among equal keys. The walk moves
      // the library's cursor to the end, hence the reset below.
      EXPECT_EQ(index_testing::walk(f.ix), want) << where();
      f.cursor = {Cursor::before, f.model.size()};
    }
  }

  std::uint32_t seed_;
  long ops_;
  int target_height_;
  long step_ = 0;
  std::mt19937 rng_;
  ScratchDir dir_;
  std::vector<std::unique_ptr<File>> files_;
};

long env_number(const char* name, long fallback) {
  const char* v = std::getenv(name);
  // Unset and empty both give the fallback; text that does not start with a number gives 0.
  return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

TEST(IndexModel, RandomOperationsAgreeWithTheModel) {
  auto seed = static_cast<std::uint32_t>(env_number("HOLV_MODEL_SEED", 12345));
  long ops = env_number("HOLV_MODEL_OPS", 120000);
  int height = static_cast<int>(env_number("HOLV_MODEL_HEIGHT", 3));
  ModelRun run(seed, ops, height);
  run.run();
  RecordProperty("max_height", run.max_height);
  // Height and emptied count are reported, not asserted: a short run may pass without reaching the
  // target or emptying a file.
  std::printf("model run: seed %u, %ld operations, deepest tree %d levels, %ld files emptied\n", seed, ops,
              run.max_height, run.emptied);
}

}  // namespace
