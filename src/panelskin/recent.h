// A few made things kept by key, the most recently asked for kept longest:
// what takes long to make (a resampled picture, a prepared plate) is made
// once and handed out shared. [any thread] Get is safe from any thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace velkin::panelskin {

template <typename Key, typename T>
class Recent {
 public:
  explicit Recent(size_t kept) : kept_(kept) {}

  // What is kept for key, or what make (called as make(T&) on a new T,
  // under the lock) makes for it, which then pushes out the least recent
  // once kept things are held.
  template <typename Make>
  std::shared_ptr<const T> Get(const Key& key, Make&& make) {
    std::lock_guard hold(lock_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->key == key) {
        std::rotate(it, it + 1, entries_.end());  // most recent last
        return entries_.back().made;
      }
    }
    auto made = std::make_shared<T>();
    make(*made);
    if (entries_.size() >= kept_ && !entries_.empty()) entries_.erase(entries_.begin());
    entries_.push_back({key, made});
    return made;
  }

  size_t Count() {
    std::lock_guard hold(lock_);
    return entries_.size();
  }

 private:
  struct Entry {
    Key key;
    std::shared_ptr<const T> made;
  };
  const size_t kept_;
  std::mutex lock_;
  std::vector<Entry> entries_;
};

}  // namespace velkin::panelskin
