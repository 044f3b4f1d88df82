// hitname.exe: the helper on Windows. Takes no arguments.
#include "dpi.h"
#include "service/service.h"

int main() {
  hitname::windows::declareDpiAwareness();
  return hitname::serve();
}
