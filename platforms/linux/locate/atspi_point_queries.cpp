// Point queries of the descent, asked one by one or ahead; atspi_point_queries.h.
#include "locate/atspi_point_queries.h"

#include <algorithm>
#include <utility>

#include "bus/atspi_answers.h"
#include "cache/atspi_texts.h"
#include "toolkits/atspi_roles.h"
#include "cache/atspi_kept.h"

namespace hitname::linux_backend {
namespace {

constexpr const char* kComponent = "org.a11y.atspi.Component";

// Whether a guessed object may be asked ahead. A top-level object (or an
// application) other than where the descent starts is not: it is asked
// about only with care (queueFacts), and a guess must never ask it what
// the descent itself would not.
bool mayAskAhead(const ObjectRef& object, const ObjectRef& start) {
  return object == start || (!isApplicationObject(object) && !isTopLevel(object));
}

// Whether an object's point query would answer nothing deeper, by what is
// known of it: it has no children, as this request asked or events keep
// telling (atspi_kept.h). The toolkits whose events are trusted answer a
// point query from their children (ATK's default), and a childless object
// has none to answer; one that answers with itself ends the descent there
// all the same.
enum class Childless {
  no,
  sure,
  // Kept as a hint, and asked again with the object's properties: the
  // point query waits for that answer.
  once_asked,
};
Childless knownChildless(const ObjectRef& object) {
  const Facts& facts = knownFacts(object);
  if (!facts.exists || facts.stale || !facts.wasAsked(kEssentials) || facts.childCount != 0 || facts.topLevel ||
      facts.has(ATSPI_STATE_MANAGES_DESCENDANTS) || !keepsFacts(object.bus))
    return Childless::no;
  if (facts.isUnsure(kProperties)) return Childless::once_asked;
  return facts.isUnsure(kChildCount) ? Childless::no : Childless::sure;
}

}  // namespace

QueuedQuery queuePointQuery(Batch& batch, const ObjectRef& object, const Space& space, int x, int y, int timeout,
                            bool ancestors, bool ahead) {
  QueuedQuery queued;
  queued.object = object;
  // Asked ahead, a point query known to answer nothing is left out (where
  // that was only a hint, pointQuery asks it once the properties that came
  // along say otherwise).
  queued.leftOut = ahead && knownChildless(object) != Childless::no;
  if (!queued.leftOut)
    queued.query = batch.call(object, kComponent, "GetAccessibleAtPoint",
                              Arguments().int32(x).int32(y).uint32(space.type()), "((so))", timeout);
  // An object the descent ended at before most likely ends it again: what
  // endsHere asks of it comes along, so that the end costs no wait of its
  // own (a few messages where it turns out not to be the end).
  bool relations = false;
  ObjectRef label;
  const bool landing = wasLanding(object, relations, &label);
  const unsigned ask = landing ? kEverything & ~(relations ? 0u : unsigned{kRelations}) : kEssentials;
  queued.askExtents =
      landing && !space.windowRelative && !answersWithinExtents(object.bus) && !knownFacts(object).wasAsked(kExtents);
  if (queued.askExtents) {
    queued.extents = batch.call(object, kComponent, "GetExtents",
                                Arguments().uint32(space.type()), "((iiii))", timeout);
  }
  // Where the descent ended here before (a toolkit that answers the
  // deepest object at once), the ancestors asked then come along.
  if (ancestors) queueAncestors(batch, object, timeout, queued.facts);
  if (std::optional<FactsCalls> calls = queueFacts(batch, object, timeout, ask)) queued.facts.push_back(*calls);
  // A field's description reads its text, and its label's (an extra wait
  // otherwise, after this one).
  if (landing && isTextEntryRole(knownFacts(object).role)) {
    queued.text = queueTextAhead(batch, object, timeout);
    if (label && relations) {
      queued.label = label;
      queued.labelText = queueTextAhead(batch, label, timeout);
    }
  }
  return queued;
}

// A point query's answer: the object handed out (none for no deeper
// object), or nothing when the call failed.
std::optional<ObjectRef> pointAnswer(const Reply& reply) {
  if (!reply.ok()) return std::nullopt;
  return objectOf(reply);
}

// Takes what a queued point query asked once its batch was waited for;
// its answer.
std::optional<ObjectRef> takePointQuery(const Batch& batch, const QueuedQuery& queued) {
  for (const FactsCalls& calls : queued.facts) takeFacts(batch, calls);
  if (queued.askExtents) noteExtents(queued.object, extentsFrom(batch[queued.extents]));
  if (queued.text) takeTextAhead(batch, *queued.text, queued.object);
  if (queued.labelText && knownFacts(queued.object).labelledBy == queued.label)
    takeTextAhead(batch, *queued.labelText, queued.label);
  if (queued.leftOut) return std::nullopt;
  return pointAnswer(batch[queued.query]);
}


// Queues on a batch the point queries of the guessed objects not answered
// yet (at most kMaxDescent of them), but `own`, asked for real. The
// ancestors a landing's walks read last time come along only with a chain
// found at this very point: those a wrong guess asks are known for the
// rest of the request, and would be kept as the real landing's ancestors
// (noteLanding) and asked ahead with it from then on.
std::vector<QueuedQuery> queueGuess(Batch& batch, const Guess& guess, const ObjectRef& own, const ObjectRef& start,
                                    const PointAnswers& answers, const Space& space, int x, int y,
                                    int timeout) {
  std::vector<QueuedQuery> queued;
  for (const ObjectRef& object : guess.objects) {
    if (queued.size() == static_cast<std::size_t>(kMaxDescent)) break;
    if (!object || object == own || answers.byObject.count(object) || !mayAskAhead(object, start)) continue;
    const bool twice = std::any_of(queued.begin(), queued.end(),
                                   [&](const QueuedQuery& earlier) { return earlier.object == object; });
    if (!twice) queued.push_back(queuePointQuery(batch, object, space, x, y, timeout, guess.samePoint, true));
  }
  return queued;
}

// Takes the answers of the guessed point queries that came back; a failed
// one (an object that is no longer there, say) is no answer, and is asked
// again should the descent reach it.
void takeGuess(const Batch& batch, const std::vector<QueuedQuery>& queued, PointAnswers& answers) {
  for (const QueuedQuery& query : queued)
    if (std::optional<ObjectRef> answer = takePointQuery(batch, query))
      answers.byObject.insert_or_assign(query.object, std::move(*answer));
}

// One step of the descent: the object's point query, answered by this
// request's own answers where it was asked ahead, else asked now together
// with those of the objects that followed it in a recent descent from the
// same start (atspi_chains.h): where the tree has not changed, the rest
// of the descent is answered in this one wait.
ObjectRef pointQuery(const ObjectRef& object, const ObjectRef& start, PointAnswers& answers, const Space& space,
                     int x, int y, int timeout) {
  if (const auto known = answers.byObject.find(object); known != answers.byObject.end()) {
    ObjectRef found = std::move(known->second);
    answers.byObject.erase(known);  // asked again should the descent come back
    return found;
  }
  if (knownChildless(object) == Childless::sure) return {};
  Batch batch;
  const QueuedQuery own = queuePointQuery(batch, object, space, x, y, timeout);
  const std::vector<QueuedQuery> ahead =
      queueGuess(batch, guessFrom(start, object, x, y), object, start, answers, space, x, y, timeout);
  batch.wait();
  takeGuess(batch, ahead, answers);
  // The object's own answer is the plain step's: a failed call ends the
  // descent here.
  return takePointQuery(batch, own).value_or(ObjectRef{});
}
}  // namespace hitname::linux_backend
