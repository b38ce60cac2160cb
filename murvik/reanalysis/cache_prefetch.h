#pragma once
// The saved parse cache of an editing session, read on a thread of its own from the moment
// the session is made, so that its first question finds the load done instead of doing it.
//
// The prefetch changes when the file is read, never what the question gets: take() hands
// over the prefetched cache only when the root is the one asked for and nothing the load
// read (the cache file, the state directory, the cache key's setting and file) has moved
// since the prefetch began; otherwise it loads there and then, as without a prefetch. The
// project's own files need no such check: the live walk compares every file's stat key
// with the cache's anyway.
//
// One prefetch holds at most one load. A result nobody takes (the prefetch dropped or
// abandoned, during its load or after) is freed on a thread of its own; the process waits
// for those threads before it exits (wait_for_cache_prefetches).
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "murvik/reanalysis/parse_cache.h"

namespace murvik {

class CachePrefetch {
 public:
  // Starts reading the saved cache of `root`. Null when there is nothing to prefetch: the
  // re-analysis is set to its v1 path (TOLVAR_INCREMENTAL_TABLES is "0"), which never
  // reads the saved cache, or no thread can be had.
  static std::shared_ptr<CachePrefetch> start(std::string root);

  CachePrefetch(const CachePrefetch&) = delete;
  CachePrefetch& operator=(const CachePrefetch&) = delete;
  ~CachePrefetch();

  // What load_incremental_cache(root) returns now (or what it throws), waiting for a load
  // still running. The prefetched result is handed over once; later calls load here.
  std::shared_ptr<ParseCache> take(std::string_view root);
  // The result is not wanted: a load still running drops it when it ends.
  void abandon();

 private:
  struct State;
  explicit CachePrefetch(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// Until no prefetch of the process runs.
void wait_for_cache_prefetches();

}  // namespace murvik
