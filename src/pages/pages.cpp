#include "pages/pages.h"

namespace hitname {

std::map<Pid, std::string> turnedOn;
std::set<Pid> asked;
std::mutex turnedOnLock;

void resetPages() {}  // TODO(pages)
bool isChromium(Pid) { return false; }
bool isOn(const Element&, std::string_view) { return false; }
bool turnOnPages(Pid) { return false; }
void turnOffPages() {}
bool inPage(const Element&) { return false; }

}  // namespace hitname
