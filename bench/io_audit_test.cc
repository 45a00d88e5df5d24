// The workloads run on the library with every file call judged: each must
// do its job with only the calls the pool's rules require, and the audit
// must catch a call they do not.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <unordered_set>

#include "bench/audited_pass.h"
#include "index/internal.h"
#include "testing/files.h"
#include "testing/memory_files.h"

namespace bench {
namespace {

constexpr std::size_t keys = 10000;

// The cases make their files in the current directory.
class InScratch : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override { std::filesystem::current_path(previous_); }

 private:
  testing_support::ScratchDir dir_;
  std::filesystem::path previous_;
};

using AuditedWorkloads = InScratch;

TEST_F(AuditedWorkloads, EveryCallIsRequired) {
  struct Row {
    Workload workload;
    bool writes;    // the pass changes the index
    bool grows;     // it allocates new nodes at the end of the file
    bool releases;  // it puts nodes on the free list
  };
  const Row rows[] = {
      {Workload::insert_sequential, true, true, false}, {Workload::insert_random, true, true, false},
      {Workload::insert_random_dups, true, true, false}, {Workload::find_present, false, false, false},
      {Workload::find_absent, false, false, false},      {Workload::walk, false, false, false},
      {Workload::remove, true, false, true},
  };
  for (KeyShape shape : {KeyShape::member, KeyShape::random}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(workload_name(row.workload)) + " " + shape_name(shape));
      CaseRun<OursEngine> run({row.workload, shape, keys});
      run.setup();
      AuditedPass pass = audited_pass(run);
      const IoCounts& k = pass.counts;
      EXPECT_EQ(pass.ops, case_operations({row.workload, shape, keys})) << "a result was wrong";
      EXPECT_TRUE(pass.findings.empty()) << pass.findings.front();
      EXPECT_EQ(k.excess_reads + k.excess_writes + k.excess_lengths, 0u);
      EXPECT_GT(k.node_reads, 0u);
      EXPECT_EQ(k.writes() > 0, row.writes);
      // With an empty free list every new node goes at the end: one length
      // query for each.
      if (row.grows) {
        EXPECT_GT(k.new_nodes, 0u);
        EXPECT_EQ(k.lengths, k.new_nodes);
      }
      EXPECT_EQ(k.releases > 0, row.releases);
      EXPECT_EQ(k.header_reads, row.workload == Workload::insert_sequential ||
                                        row.workload == Workload::insert_random ||
                                        row.workload == Workload::insert_random_dups
                                    ? 0u
                                    : 1u);
      run.finish();
    }
  }
}

// The digest knows a file by when it was first opened, not by its handle: a
// pass made while other files hold the low handles has the same digest.
TEST_F(AuditedWorkloads, TheDigestDoesNotDependOnHandleNumbers) {
  auto digest = [](int handles_taken) {
    std::vector<std::int16_t> taken(handles_taken);
    for (std::size_t i = 0; i < taken.size(); ++i)  // one file each: a file is created by one handle at a time
      EXPECT_EQ(platform::host_file_ops().create("taken" + std::to_string(i) + ".dat", taken[i]), 0);
    CaseRun<OursEngine> run({Workload::remove, KeyShape::member, 1000});
    run.setup();
    AuditedPass pass = audited_pass(run);
    run.finish();
    for (std::int16_t h : taken) platform::host_file_ops().close(h);
    return pass.digest;
  };
  EXPECT_EQ(digest(0), digest(3));
}

// An index of two levels in memory, open under the audit, with one leaf in
// the pool.
class AuditedCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      platform::UseFileOps building(memory_);
      IndexFile build{};
      index_create("calls.inx", build, 0);
      for (const std::string& key : key_set(KeyShape::member, 200).keys) {
        KeyEntry e = *make_key_entry(key, 1);
        index_insert(e, build);
      }
      index_close(build);
    }
    files_.watch(&ix_);
    use_.emplace(files_);
    index_open("calls.inx", ix_, 0);
    KeyEntry e = *make_key_entry(key_set(KeyShape::member, 200).keys[7]);
    ASSERT_EQ(index_find(e, ix_), 1);
    ASSERT_GT(ix_.level, 0);
    leaf_ = ix_.path[ix_.level].position;
  }
  void TearDown() override {
    index_close(ix_);
    use_.reset();
  }

  testing_support::MemoryFiles memory_;
  AuditFiles files_{memory_};
  IndexFile ix_{};
  std::int32_t leaf_ = 0;

 private:
  std::optional<platform::UseFileOps> use_;
};

TEST_F(AuditedCalls, TheLibraryItselfMakesOnlyRequiredCalls) {
  EXPECT_EQ(files_.counts().header_reads, 1u);
  EXPECT_EQ(files_.counts().excess_reads, 0u);
  EXPECT_TRUE(files_.findings().empty());
}

TEST_F(AuditedCalls, ReadingANodeThePoolHoldsIsExcess) {
  Node copy;
  std::size_t done = 0;
  platform::file_ops().read_at(ix_.handle, leaf_, copy.data(), copy.size(), done);
  EXPECT_EQ(files_.counts().excess_reads, 1u);
  ASSERT_FALSE(files_.findings().empty());
  EXPECT_NE(files_.findings().front().find(std::to_string(leaf_)), std::string::npos);
}

TEST_F(AuditedCalls, WritingAnUnchangedHeaderOrACleanNodeIsExcess) {
  std::size_t done = 0;
  platform::file_ops().write_at(ix_.handle, 0, ix_.header.data(), ix_.header.size(), done);
  EXPECT_EQ(files_.counts().excess_writes, 1u);
  // The leaf as the file holds it, written back from a buffer of its own:
  // not a dirty slot, not a new node, not a released one.
  Node copy;
  memory_.read_at(ix_.handle, leaf_, copy.data(), copy.size(), done);
  platform::file_ops().write_at(ix_.handle, leaf_, copy.data(), copy.size(), done);
  EXPECT_EQ(files_.counts().excess_writes, 2u);
}

TEST(KeySets, KeysHaveTheirShapeAndAbsentKeysAreNeverStored) {
  for (KeyShape shape : {KeyShape::member, KeyShape::random}) {
    SCOPED_TRACE(shape_name(shape));
    const KeySet& set = key_set(shape, keys);
    ASSERT_EQ(set.keys.size(), keys);
    std::unordered_set<std::string> stored(set.keys.begin(), set.keys.end());
    EXPECT_EQ(stored.size(), keys);
    for (const std::string& key : set.keys) {
      EXPECT_TRUE(key.size() >= 8 && key.size() <= 24) << key;
      EXPECT_EQ(key.find('\0'), std::string::npos);
    }
    for (const std::string& key : set.absent) EXPECT_FALSE(stored.count(key)) << key;
    EXPECT_TRUE(std::is_sorted(set.sorted.begin(), set.sorted.end()));
    // A smaller set is the start of a larger one.
    const KeySet& small = key_set(shape, keys / 10);
    EXPECT_TRUE(std::equal(small.keys.begin(), small.keys.end(), set.keys.begin()));
  }
}

}  // namespace
}  // namespace bench
