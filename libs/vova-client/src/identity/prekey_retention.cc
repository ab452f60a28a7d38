/*
 * Trims the stored one-time prekey secrets. Entries are grouped by suite as map iterators, which
 * stay valid while other entries of the map are erased. Each group is sorted newest first, and
 * entries past the kept counts set in the header are erased.
 */
#include "identity/prekey_retention.h"

#include <algorithm>
#include <tuple>
#include <vector>

#include "identity/prekey_replenishment.h"

namespace vova::client {

void prune_one_time_prekeys(std::map<std::string, PrekeySecret>& prekeys, int64_t now) {
  using Entry = std::map<std::string, PrekeySecret>::iterator;
  std::map<uint16_t, std::vector<Entry>> by_suite;
  for (Entry entry = prekeys.begin(); entry != prekeys.end(); ++entry) {
    if (entry->second.kind == kOneTimePrekey) by_suite[entry->second.suite].push_back(entry);
  }
  for (auto& [suite, entries] : by_suite) {
    // Ids only grow, so they order the keys made within one second.
    std::ranges::sort(entries, std::greater<>(), [](Entry entry) {
      return std::tuple(entry->second.created, entry->second.prekey_id);
    });
    const int64_t target = one_time_prekey_level(suite).target;
    // With a target of 100, entries 0 to 399 stay, 400 to 999 stay only if made within the grace,
    // and the rest are erased.
    const auto kept = static_cast<size_t>(target * kOneTimeSetsKept);
    const auto kept_in_grace = static_cast<size_t>(target * kOneTimeSetsKeptInGrace);
    for (size_t i = kept; i < entries.size(); ++i) {
      const bool recent = entries[i]->second.created >= now - kOneTimePrekeyGrace;
      if (i >= kept_in_grace || !recent) prekeys.erase(entries[i]);
    }
  }
}

}  // namespace vova::client
