// The chains of recent descents: for each object a descent started from
// (a frame, a pop-up, a popover), the objects whose point queries the last
// few descents from there used, in order, and the point each was found at
// (a chain found nearby is the likeliest to hold again). Only a guess of which objects
// the next descent will ask, so that their point queries can travel
// together in one wait: the descent takes an answer only from an object
// it reached by this request's own answers (atspi_locate.cpp), never from
// a chain. Object references only; asks nothing. Internal to the Linux
// backend, under its one lock.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "bus/atspi_bus.h"

namespace hitname::linux_backend {

// Chains kept in all, and per start; the oldest of a start goes first, and
// all of them when the bound is reached.
inline constexpr std::size_t kMaxKeptChains = 1024;
inline constexpr std::size_t kChainsPerStart = 8;

// Keeps the objects a descent from `start` at a point (in the descent's
// coordinates) asked, the start first, as the newest chain of that start.
// A chain the same as one kept takes the new point and moves to the front.
void keepChain(const ObjectRef& start, int x, int y, std::vector<ObjectRef> asked);

// A guess of the objects a descent will ask, and whether the chain it
// comes from was found at the very same point.
struct Guess {
  std::vector<ObjectRef> objects;
  bool samePoint = false;
};

// What to ask before the first step from `start` at a point: the objects
// of the chain kept from the nearest point (the newest of those as near),
// the start included. No objects when nothing is kept.
Guess firstGuess(const ObjectRef& start, int x, int y);

// What to ask together with `object`'s own point query, which a descent
// from `start` at a point is about to make: `object`, then the objects
// that followed it in the chain from the nearest point among those of
// that start that hold it (none when none does).
Guess guessFrom(const ObjectRef& start, const ObjectRef& object, int x, int y);

// Drops the chains that hold an object of these connections (all of them
// with `everything`): they left the bus (connectionsGone), or their
// top-level objects changed.
void sweepChainsOf(const std::vector<std::string>& gone, bool everything);

// How many chains are kept (for tests).
std::size_t keptChainCount();

}  // namespace hitname::linux_backend
