/*
 * Keeps objects under numbers that count up from 1 and are not handed out again after a close, so
 * an old handle cannot reach a newer object.
 */
#include "web/resource_table.h"

#include <iterator>

namespace quorbel::web {

std::uint64_t ResourceTable::add(const std::string& label, std::shared_ptr<void> object) {
  std::lock_guard lock(mu_);
  const std::uint64_t rid = next_++;
  entries_.emplace(rid, Entry{label, std::move(object)});
  return rid;
}

// The caller shares ownership: the object survives a close() during its use. get() casts
// unchecked, so T must be the type added.
std::shared_ptr<void> ResourceTable::get_raw(const std::string& label, std::uint64_t rid) const {
  std::lock_guard lock(mu_);
  auto it = entries_.find(rid);
  if (it == entries_.end() || it->second.label != label) return nullptr;
  return it->second.object;
}

bool ResourceTable::close(const std::string& label, std::uint64_t rid) {
  std::lock_guard lock(mu_);
  auto it = entries_.find(rid);
  if (it == entries_.end() || it->second.label != label) return false;
  entries_.erase(it);
  return true;
}

void ResourceTable::window_closed(const std::string& label) {
  std::lock_guard lock(mu_);
  std::erase_if(entries_, [&](const auto& kv) { return kv.second.label == label; });
}

}  // namespace quorbel::web
