// The chains of recent descents; atspi_chains.h.
#include "cache/atspi_chains.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <utility>

namespace hitname::linux_backend {
namespace {

struct Chain {
  int x = 0, y = 0;
  std::vector<ObjectRef> objects;
};
// By start, the newest chain first.
std::unordered_map<ObjectRef, std::vector<Chain>, ObjectRefHash> chainsFrom;
std::size_t chainCount = 0;

std::int64_t squaredDistance(const Chain& chain, int x, int y) {
  const std::int64_t dx = std::int64_t{chain.x} - x, dy = std::int64_t{chain.y} - y;
  return dx * dx + dy * dy;
}

// The chain of `start` found nearest to the point among those that hold
// `object` (any with none), the newest of those as near; null when none.
// An object's position in it with `at`.
const Chain* nearest(const ObjectRef& start, const ObjectRef& object, int x, int y, std::size_t& at) {
  const auto found = chainsFrom.find(start);
  if (found == chainsFrom.end()) return nullptr;
  const Chain* best = nullptr;
  std::int64_t bestDistance = std::numeric_limits<std::int64_t>::max();
  for (const Chain& chain : found->second) {
    const auto place = object ? std::find(chain.objects.begin(), chain.objects.end(), object) : chain.objects.begin();
    if (place == chain.objects.end()) continue;
    if (const std::int64_t distance = squaredDistance(chain, x, y); distance < bestDistance) {
      best = &chain;
      bestDistance = distance;
      at = static_cast<std::size_t>(place - chain.objects.begin());
    }
  }
  return best;
}

}  // namespace

void keepChain(const ObjectRef& start, int x, int y, std::vector<ObjectRef> asked) {
  if (!start || asked.empty() || asked.front() != start) return;
  std::vector<Chain>& chains = chainsFrom[start];
  const auto same = std::find_if(chains.begin(), chains.end(), [&](const Chain& chain) { return chain.objects == asked; });
  if (same != chains.end()) {
    same->x = x, same->y = y;
    std::rotate(chains.begin(), same, same + 1);
    return;
  }
  if (chainCount >= kMaxKeptChains) {
    chainsFrom.clear();
    chainCount = 0;
  }
  std::vector<Chain>& kept = chainsFrom[start];
  if (kept.size() >= kChainsPerStart) {
    kept.pop_back();
    --chainCount;
  }
  kept.insert(kept.begin(), Chain{x, y, std::move(asked)});
  ++chainCount;
}

Guess firstGuess(const ObjectRef& start, int x, int y) {
  std::size_t at = 0;
  const Chain* chain = nearest(start, ObjectRef{}, x, y, at);
  if (!chain) return {};
  return {chain->objects, chain->x == x && chain->y == y};
}

Guess guessFrom(const ObjectRef& start, const ObjectRef& object, int x, int y) {
  std::size_t at = 0;
  const Chain* chain = nearest(start, object, x, y, at);
  if (!chain) return {{object}, false};
  return {std::vector<ObjectRef>(chain->objects.begin() + static_cast<std::ptrdiff_t>(at), chain->objects.end()),
          chain->x == x && chain->y == y};
}

void sweepChainsOf(const std::vector<std::string>& gone, bool everything) {
  if (everything) {
    chainsFrom.clear();
    chainCount = 0;
    return;
  }
  if (gone.empty()) return;
  const auto leftBus = [&](const ObjectRef& object) {
    return std::find(gone.begin(), gone.end(), object.bus) != gone.end();
  };
  for (auto start = chainsFrom.begin(); start != chainsFrom.end();) {
    std::vector<Chain>& chains = start->second;
    const auto end = std::remove_if(chains.begin(), chains.end(), [&](const Chain& chain) {
      return std::any_of(chain.objects.begin(), chain.objects.end(), leftBus);
    });
    chainCount -= static_cast<std::size_t>(chains.end() - end);
    chains.erase(end, chains.end());
    start = chains.empty() ? chainsFrom.erase(start) : std::next(start);
  }
}

std::size_t keptChainCount() { return chainCount; }

}  // namespace hitname::linux_backend
