#include "murvik/index/retire.h"

#include <atomic>
#include <thread>

#include "core/workers.h"
#include "strelka2/driver/analysis_pool.h"

namespace murvik {

namespace {

struct Retiring {
  std::atomic<bool> on{false};
  core::DetachedJobs jobs;
};

Retiring& retiring() {
  static Retiring* r = new Retiring();  // never destroyed: a teardown may end during exit
  return *r;
}

template <class End>
void end_off_thread(End end, bool trim) {
  Retiring& r = retiring();
  if (!r.on.load()) {
    end();
    return;
  }
  r.jobs.begin();
  try {
    std::thread([end, trim, &r]() mutable {
      end();
      // The pages freed lie in the arenas of the threads that built them; given back here,
      // the next index does not grow the process by another one.
      if (trim) strelka2::hand_back_free_pages();
      r.jobs.end();
    }).detach();
  } catch (...) {  // no thread to be had: end it here
    end();
    r.jobs.end();
  }
}

void retire(CodeIndex* ix) {
  end_off_thread([ix] { delete ix; }, true);
}

}  // namespace

std::shared_ptr<CodeIndex> make_code_index(Value data,
                                           std::optional<std::string_view> source_root,
                                           const EnrichedHook& on_enriched) {
  return std::shared_ptr<CodeIndex>(new CodeIndex(std::move(data), source_root, on_enriched),
                                    retire);
}

void retire_value(Value v) {
  auto held = std::make_shared<Value>(std::move(v));
  end_off_thread([held] { *held = Value(); }, false);
}

void retire_on_worker(bool on) { retiring().on.store(on); }

void wait_for_retired_indexes() { retiring().jobs.wait_idle(); }

}  // namespace murvik
