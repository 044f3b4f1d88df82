// Holds a server grab, as screenshot tools and window dragging do: while
// it lasts the X server carries out no other client's requests.
//   hitname-grab-server SECONDS
// Writes "grabbed" once the grab holds, lets go after SECONDS or when
// standard input ends (whichever comes first), then writes "released".
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>

namespace {
// A round trip: every request before it has been carried out.
bool roundTrip(xcb_connection_t* connection) {
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
  return !xcb_connection_has_error(connection);
}

void say(const char* line) {
  std::puts(line);
  std::fflush(stdout);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const double seconds = std::strtod(argv[1], nullptr);
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection)) return 1;
  xcb_grab_server(connection);
  if (!roundTrip(connection)) return 1;
  say("grabbed");
  pollfd input{STDIN_FILENO, POLLIN, 0};
  char byte;
  while (poll(&input, 1, static_cast<int>(seconds * 1000)) > 0 && read(STDIN_FILENO, &byte, 1) > 0) {
  }
  xcb_ungrab_server(connection);
  if (!roundTrip(connection)) return 1;
  say("released");
  xcb_disconnect(connection);
  return 0;
}
