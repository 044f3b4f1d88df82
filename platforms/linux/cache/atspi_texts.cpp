// Texts read ahead in this request; cache/atspi_texts.h.
#include "cache/atspi_texts.h"

#include <cstdint>
#include <unordered_map>

#include "bus/atspi_answers.h"

namespace hitname::linux_backend {
namespace {

std::unordered_map<ObjectRef, TextRead, ObjectRefHash> textsAhead;
std::uint64_t textsAheadRequest = 0;

// The texts read ahead belong to this request.
void startTextsAhead() {
  if (textsAheadRequest != requestGeneration()) {
    textsAhead.clear();
    textsAheadRequest = requestGeneration();
  }
}

}  // namespace

std::size_t queueText(Batch& batch, const ObjectRef& object, int timeout) {
  return batch.call(object, "org.a11y.atspi.Text", "GetText", Arguments().int32(0).int32(kMaxTextCharacters), "(s)",
                    timeout);
}

TextRead textFrom(const Reply& reply) {
  if (reply.unknownMethod()) return {kErrorAttributeUnsupported, {}};
  if (!reply.ok()) return {kErrorFailure, {}};
  const char* text = stringOf(reply);
  return {kSuccess, text ? text : ""};
}

std::size_t queueTextAhead(Batch& batch, const ObjectRef& object, int timeout) {
  return queueText(batch, object, timeout);
}

void takeTextAhead(const Batch& batch, std::size_t call, const ObjectRef& object) {
  startTextsAhead();
  textsAhead.insert_or_assign(object, textFrom(batch[call]));
}

std::optional<TextRead> takeTextRead(const ObjectRef& object) {
  startTextsAhead();
  const auto ahead = textsAhead.find(object);
  if (ahead == textsAhead.end()) return std::nullopt;
  TextRead read = std::move(ahead->second);
  textsAhead.erase(ahead);
  return read;
}

void forgetTextsAhead() { textsAhead.clear(); }

}  // namespace hitname::linux_backend
