#include "service/service.h"

#include "access/limits.h"
#include "describe/vocabulary.h"
#include "pages/pages.h"

namespace hitname {

void prepareState() {
  setLimits();
  buildVocabulary();
  resetPages();
}

int serve() {
  prepareState();
  return 0;  // TODO(service)
}

}  // namespace hitname
