// The request under way; cache/atspi_request.h.
#include "cache/atspi_request.h"

#include "cache/atspi_objects.h"

namespace hitname::linux_backend {
namespace {

Request current;

}  // namespace

Request& request() { return current; }

void beginCacheRequest() {
  current = Request{};
  beginFactsRequest();
}

void endCacheRequest() {
  endFactsRequest();
  current = Request{};
}

}  // namespace hitname::linux_backend
