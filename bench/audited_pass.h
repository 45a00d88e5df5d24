// One pass of a case on the library with every file call counted and
// judged (io_audit.h): what `index_bench audit` prints, what the benchmark
// run's tables of file calls and floors come from, and what the audit test
// checks.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/engines.h"
#include "bench/io_audit.h"
#include "bench/workloads.h"

namespace bench {

struct AuditedPass {
  std::size_t ops = 0;
  double seconds = 0;  // the whole pass, audit included
  IoCounts counts;
  std::uint64_t digest = 0;
  std::vector<std::string> findings;
};

// Runs after run.setup(); the pass is untimed.
inline AuditedPass audited_pass(CaseRun<OursEngine>& run) {
  run.prepare();
  AuditFiles files;
  files.watch(&run.engine().index_file());
  files.watch(&run.second_engine().index_file());
  AuditedPass pass;
  {
    platform::UseFileOps use(files);
    auto start = std::chrono::steady_clock::now();
    pass.ops = run.measure();
    pass.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  pass.counts = files.counts();
  pass.digest = files.trace_digest();
  pass.findings = files.findings();
  return pass;
}

// The share of the library's time in a pass that its file calls take: the
// audit's own handling taken out of the pass.
inline double file_call_share(const AuditedPass& pass) {
  double own = pass.seconds - (pass.counts.audit_seconds - pass.counts.io_seconds);
  return own > 0 ? pass.counts.io_seconds / own : 0;
}

}  // namespace bench
