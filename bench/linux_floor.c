/* The floor of a request on GTK 3, for bench/linux_floor.py: only the
 * point queries a descent needs, nothing else. For the application of a
 * pid, on its own socket (org.a11y.atspi.Application.GetApplicationBusAddress),
 * one GetAccessibleAtPoint per level of each chain given, all of a chain
 * sent at once and awaited together, the chains taken in turn; prints the
 * median time of a chain's questions in microseconds. No names, no ordering
 * ping, no window list, no pipe to a parent: what GTK 3 costs by itself.
 *
 *   linux_floor PID REQUESTS X,Y:PATH,PATH,... [X,Y:PATH,...]...
 *
 * A PATH is the last part of /org/a11y/atspi/accessible/PATH. */
#define _POSIX_C_SOURCE 200809L
#include <dbus/dbus.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { kMaxChains = 16, kMaxLevels = 32 };

struct Chain {
  dbus_int32_t x, y;
  int levels;
  char paths[kMaxLevels][128];
};

static double microseconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1e6 + now.tv_nsec / 1e3;
}

static int ascending(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return x < y ? -1 : x > y;
}

static DBusMessage* callAndWait(DBusConnection* connection, DBusMessage* call) {
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection, call, 2000, NULL);
  dbus_message_unref(call);
  return reply;
}

/* The unique name of the pid's connection on the accessibility bus. */
static char* applicationOf(DBusConnection* bus, dbus_uint32_t pid) {
  DBusMessage* names = callAndWait(bus, dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                                     "org.freedesktop.DBus", "ListNames"));
  char** list = NULL;
  int count = 0;
  char* found = NULL;
  if (!names || !dbus_message_get_args(names, NULL, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &list, &count, DBUS_TYPE_INVALID))
    return NULL;
  for (int i = 0; i < count && !found; ++i) {
    if (list[i][0] != ':') continue;
    DBusMessage* ask = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "GetConnectionUnixProcessID");
    dbus_message_append_args(ask, DBUS_TYPE_STRING, &list[i], DBUS_TYPE_INVALID);
    DBusMessage* answer = callAndWait(bus, ask);
    dbus_uint32_t owner = 0;
    if (answer && dbus_message_get_args(answer, NULL, DBUS_TYPE_UINT32, &owner, DBUS_TYPE_INVALID) && owner == pid)
      found = strdup(list[i]);
    if (answer) dbus_message_unref(answer);
  }
  dbus_free_string_array(list);
  dbus_message_unref(names);
  return found;
}

static DBusConnection* connectTo(const char* address, int registered) {
  DBusConnection* connection = dbus_connection_open_private(address, NULL);
  if (connection && registered && !dbus_bus_register(connection, NULL)) return NULL;
  return connection;
}

static const char* stringAnswer(DBusMessage* answer) {
  const char* text = NULL;
  if (!answer || !dbus_message_get_args(answer, NULL, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID)) return NULL;
  return text;
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: linux_floor PID REQUESTS X,Y:PATH,... [...]\n");
    return 2;
  }
  const dbus_uint32_t pid = (dbus_uint32_t)strtoul(argv[1], NULL, 10);
  const int requests = atoi(argv[2]);
  struct Chain chains[kMaxChains];
  int count = 0;
  for (int i = 3; i < argc && count < kMaxChains; ++i, ++count) {
    struct Chain* chain = &chains[count];
    char* argument = strdup(argv[i]);
    chain->x = atoi(strtok(argument, ","));
    chain->y = atoi(strtok(NULL, ":"));
    chain->levels = 0;
    for (char* part; (part = strtok(NULL, ",")) && chain->levels < kMaxLevels; ++chain->levels)
      snprintf(chain->paths[chain->levels], sizeof chain->paths[0], "/org/a11y/atspi/accessible/%s", part);
    free(argument);
  }

  DBusConnection* session = dbus_bus_get_private(DBUS_BUS_SESSION, NULL);
  const char* address = session ? stringAnswer(callAndWait(session, dbus_message_new_method_call(
                                      "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress")))
                                : NULL;
  DBusConnection* bus = address ? connectTo(address, 1) : NULL;
  char* application = bus ? applicationOf(bus, pid) : NULL;
  const char* own = application ? stringAnswer(callAndWait(bus, dbus_message_new_method_call(
                                      application, "/org/a11y/atspi/accessible/root",
                                      "org.a11y.atspi.Application", "GetApplicationBusAddress")))
                                : NULL;
  DBusConnection* peer = own && *own ? connectTo(own, 0) : NULL;
  if (!peer || requests <= 0 || count == 0) {
    fprintf(stderr, "linux_floor: no socket of the application's own\n");
    return 2;
  }

  double* spent = calloc((size_t)requests, sizeof(double));
  for (int i = 0; i < requests; ++i) {
    const struct Chain* chain = &chains[i % count];
    DBusPendingCall* pending[kMaxLevels];
    const double started = microseconds();
    for (int level = 0; level < chain->levels; ++level) {
      DBusMessage* call = dbus_message_new_method_call(application, chain->paths[level], "org.a11y.atspi.Component",
                                                       "GetAccessibleAtPoint");
      const dbus_uint32_t screen = 0;
      dbus_message_append_args(call, DBUS_TYPE_INT32, &chain->x, DBUS_TYPE_INT32, &chain->y, DBUS_TYPE_UINT32, &screen,
                               DBUS_TYPE_INVALID);
      dbus_connection_send_with_reply(peer, call, &pending[level], 2000);
      dbus_message_unref(call);
    }
    for (int level = 0; level < chain->levels; ++level) {
      dbus_pending_call_block(pending[level]);
      DBusMessage* answer = dbus_pending_call_steal_reply(pending[level]);
      if (answer) dbus_message_unref(answer);
      dbus_pending_call_unref(pending[level]);
    }
    spent[i] = microseconds() - started;
  }
  qsort(spent, (size_t)requests, sizeof(double), ascending);
  printf("%.0f\n", spent[requests / 2]);
  return 0;
}
