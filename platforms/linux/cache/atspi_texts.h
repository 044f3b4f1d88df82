// Texts read ahead in this request, by object: the description reads a
// field's text and then its title element's, one wait each, so the title
// element's travels with the field's where it is known to be a label, and
// the point query of a field the descent ended at before asks both with
// it. Taken once; never kept beyond the request, nor across a wait for a
// page. Internal to the Linux backend, under its lock.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "access/platform.h"
#include "bus/atspi_batch.h"

namespace hitname::linux_backend {

inline constexpr int kMaxTextCharacters = 65536;  // longest AXValue read

// What one GetText answered.
struct TextRead {
  Code code = kErrorFailure;
  std::string text;
};

// The object's text (up to kMaxTextCharacters) queued on a batch, and read
// from its answer.
std::size_t queueText(Batch& batch, const ObjectRef& object, int timeout);
TextRead textFrom(const Reply& reply);

// An object's text asked ahead on another batch, kept for the request
// until taken once by takeTextRead.
std::size_t queueTextAhead(Batch& batch, const ObjectRef& object, int timeout);
void takeTextAhead(const Batch& batch, std::size_t call, const ObjectRef& object);
std::optional<TextRead> takeTextRead(const ObjectRef& object);

// Forgets the texts read ahead: the request ended, or what was read before
// a wait may be stale.
void forgetTextsAhead();

}  // namespace hitname::linux_backend
