// File operations of the index library, counted and each judged against the
// least that the library's fixed rules allow. It sits at the library's one
// door to the disk (platform::FileOps) and looks at the pool as each call
// arrives:
//
//   node read       required when no pool slot holds that node of that file
//                   (a miss); a read of a node that is cached is excess
//   link read       the 4-byte read of a free-list reuse: required when it
//                   reads the head of the free list
//   header read     the 1030-byte read of each open: required
//   write-back      a dirty slot written to its own position: required, on
//                   eviction (a slot taken for another node) or at close
//   new node        a node written at once at a position just allocated
//                   (each split's new node, the left half at a root growth)
//   release         a released node written at once (leftmost -2)
//   header write    at create, or at close when the header changed
//   length query    one fstat per allocation at the end of the file, when
//                   the free list is empty
//
// Anything else is counted as excess. The library has no seek at all: every
// transfer is one positioned call. Calls on other files (the roster's
// members.dta) are counted apart.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "index/index.h"
#include "platform/files/dos_file.h"

namespace bench {

struct IoCounts {
  std::uint64_t node_reads = 0, link_reads = 0, header_reads = 0, excess_reads = 0;
  std::uint64_t evictions = 0, close_write_backs = 0, new_nodes = 0, releases = 0, header_writes = 0,
                excess_writes = 0;
  std::uint64_t lengths = 0, excess_lengths = 0;
  std::uint64_t other_file_reads = 0, other_file_calls = 0;
  // Seconds spent in the host's calls on index files, and in this audit's
  // handling of them (those calls included): the pass's time less the
  // audit's is the library's own, so that the share of its time that goes
  // to its file calls can be had from one pass.
  double io_seconds = 0, audit_seconds = 0;

  std::uint64_t reads() const { return node_reads + link_reads + header_reads + excess_reads; }
  std::uint64_t writes() const {
    return evictions + close_write_backs + new_nodes + releases + header_writes + excess_writes;
  }
};

// A decoration of the files it is given (the host's unless told).
class AuditFiles : public platform::ForwardingFileOps {
 public:
  using ForwardingFileOps::ForwardingFileOps;

  // The handles that the library opens for these files are judged.
  void watch(IndexFile* ix) { watched_.push_back(ix); }
  const IoCounts& counts() const { return counts_; }
  // A digest of every call on the index files in order: kind, file,
  // position, count and the bytes moved. Two runs with the same digest made
  // the same file operations and wrote the same bytes. A file is known by
  // the order in which its name was first opened, never by its handle: the
  // handle numbers depend on what else the process has open.
  std::uint64_t trace_digest() const { return digest_; }
  // What went against the rules, one line each (the first few).
  const std::vector<std::string>& findings() const { return findings_; }

  std::int16_t create(std::string_view name, std::int16_t& handle) override;
  std::int16_t open(std::string_view name, platform::DosAccess access, std::int16_t& handle) override;
  std::int16_t close(std::int16_t handle) override;
  std::int16_t read_at(std::int16_t handle, std::int64_t position, void* buffer, std::size_t count,
                       std::size_t& done) override;
  std::int16_t write_at(std::int16_t handle, std::int64_t position, const void* buffer, std::size_t count,
                        std::size_t& done) override;
  std::int16_t read(std::int16_t handle, void* buffer, std::size_t count, std::size_t& done) override;
  std::int16_t length(std::int16_t handle, std::int64_t& length) override;

 private:
  bool is_index(std::int16_t handle) const { return index_handles_.count(handle) != 0; }
  IndexFile* file_of(std::int16_t handle) const;
  void finding(const std::string& what);
  void settle_write_backs(bool at_close);
  void number_file(std::string_view name, std::int16_t handle);
  void trace(char kind, std::int16_t handle, std::int64_t position, std::size_t count, const void* bytes);
  template <class Call>
  std::int16_t timed(Call call);
  struct Span;

  std::vector<IndexFile*> watched_;
  std::set<std::int16_t> index_handles_;
  std::map<std::string, std::uint32_t> file_numbers_;  // by name, in order of first open
  std::map<std::int16_t, std::uint32_t> file_of_handle_;
  std::set<std::int16_t> just_created_;
  std::set<std::int64_t> allocated_;      // positions handed out and not yet written
  std::uint64_t pending_write_backs_ = 0;  // eviction or close: known by what follows
  IoCounts counts_;
  std::uint64_t digest_ = 0xcbf29ce484222325u;
  std::vector<std::string> findings_;
};

}  // namespace bench
