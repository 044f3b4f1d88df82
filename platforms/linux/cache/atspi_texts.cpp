// Texts read ahead in this request; cache/atspi_texts.h.
#include "cache/atspi_texts.h"

#include "bus/atspi_answers.h"
#include "cache/atspi_request.h"

namespace hitname::linux_backend {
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
  request().textsAhead.insert_or_assign(object, textFrom(batch[call]));
}

std::optional<TextRead> takeTextRead(const ObjectRef& object) {
  const auto ahead = request().textsAhead.find(object);
  if (ahead == request().textsAhead.end()) return std::nullopt;
  TextRead read = std::move(ahead->second);
  request().textsAhead.erase(ahead);
  return read;
}

void forgetTextsAhead() { request().textsAhead.clear(); }

}  // namespace hitname::linux_backend
