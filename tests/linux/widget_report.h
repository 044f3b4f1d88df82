// The line the GTK test applications print for the tests: their pid, the X
// id of their window and the screen rectangle of every widget the tests
// point at, as one JSON line, printed only when it differs from the last.
#pragma once

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace testapp {

struct Named {
  const char* key;
  GtkWidget* widget;
};

// The widgets reported, in order.
inline std::vector<Named> widgets;

// `rectangleOf(widget)` gives the widget's screen rectangle as
// "[x,y,width,height]", or "null" while it is not on screen.
template <typename RectangleOf>
void printReportIfChanged(unsigned long xid, RectangleOf rectangleOf) {
  static std::string lastReport;
  std::string line = "{\"pid\":" + std::to_string(getpid()) + ",\"window\":" + std::to_string(xid) +
                     ",\"widgets\":{";
  bool first = true;
  for (const Named& named : widgets) {
    if (!first) line += ",";
    first = false;
    line += '"' + std::string(named.key) + "\":" + rectangleOf(named.widget);
  }
  line += "}}";
  if (line != lastReport) {
    lastReport = line;
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }
}

}  // namespace testapp
