// hitname: the helper on macOS. It takes no arguments and ignores any it is
// given.
#include "service/service.h"

int main() { return hitname::serve(); }
