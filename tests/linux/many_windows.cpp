// Puts N windows (unmapped, 1x1) on the X display, each at the bottom of
// the stacking order, so that the windows already there stay in front of
// them, and keeps them until standard input ends.
//   hitname-many-windows N
// Writes "ready" once the X server has them all.
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const long count = std::strtol(argv[1], nullptr, 10);
  int screenNumber = 0;
  xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(connection)) return 1;
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
  if (!screens.rem) return 1;
  const xcb_screen_t* screen = screens.data;
  const std::uint32_t bottom = XCB_STACK_MODE_BELOW;  // without a sibling: below all others
  for (long i = 0; i < count; ++i) {
    const xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_configure_window(connection, window, XCB_CONFIG_WINDOW_STACK_MODE, &bottom);
  }
  // A round trip: every request before it has been carried out.
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
  if (xcb_connection_has_error(connection)) return 1;
  std::puts("ready");
  std::fflush(stdout);
  char byte;
  while (read(STDIN_FILENO, &byte, 1) > 0) {
  }
  xcb_disconnect(connection);
  return 0;
}
