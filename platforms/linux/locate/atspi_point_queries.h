// Point queries of the descent (atspi_locate.cpp): one object's
// GetAccessibleAtPoint with the questions that travel with it, and those
// of a chain found before, asked ahead in the same wait (atspi_chains.h).
// Internal to the Linux backend.
#pragma once

#include <optional>
#include <vector>

#include "cache/atspi_chains.h"
#include "locate/atspi_locate.h"
#include "cache/atspi_objects.h"

namespace hitname::linux_backend {

// A point query queued on a batch, with the questions that travel with
// it: the object's essentials (the description reads the window, where the
// descent ended and the objects it climbs through, which a toolkit
// answering one level per question has all passed here), with those of
// the ancestors asked the last time a descent ended there
// (queueAncestors) where `ancestors`.
struct QueuedQuery {
  ObjectRef object;
  bool leftOut = false;  // the point query itself, known to answer nothing
  std::size_t query = 0;
  bool askExtents = false;
  std::size_t extents = 0;
  // The texts a field's description reads, asked ahead where the descent
  // ended at the field before: its own and its label's (then named again
  // by this request's relations, else not taken).
  std::optional<std::size_t> text, labelText;
  ObjectRef label;
  std::vector<FactsCalls> facts;
};

QueuedQuery queuePointQuery(Batch& batch, const ObjectRef& object, const Space& space, int x, int y, int timeout,
                            bool ancestors = true, bool ahead = false);

// A point query's answer: the object handed out (none for no deeper
// object), or nothing when the call failed.
std::optional<ObjectRef> pointAnswer(const Reply& reply);

// Takes what a queued point query asked once its batch was waited for;
// its answer (nothing for one left out).
std::optional<ObjectRef> takePointQuery(const Batch& batch, const QueuedQuery& queued);

// Queues the point queries of the guessed objects not answered yet, but
// `own` (see the definition); take them with takeGuess.
std::vector<QueuedQuery> queueGuess(Batch& batch, const Guess& guess, const ObjectRef& own, const ObjectRef& start,
                                    const PointAnswers& answers, const Space& space, int x, int y, int timeout);
void takeGuess(const Batch& batch, const std::vector<QueuedQuery>& queued, PointAnswers& answers);

// One step of the descent from `start`: the object's point query (see the
// definition).
ObjectRef pointQuery(const ObjectRef& object, const ObjectRef& start, PointAnswers& answers, const Space& space,
                     int x, int y, int timeout);

}  // namespace hitname::linux_backend
