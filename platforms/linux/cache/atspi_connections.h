// Everything the cache keeps about one application's connection on the
// accessibility bus, in one record from when the connection is first met
// until it leaves the bus: so that a departed connection is one erase
// (connectionsGone) and forgetting everything one clear. What is kept of
// the connection's objects (facts, climb hints, chains) is kept by object
// and swept by connectionsGone along with the record, and so is the bus
// layer's record of the connection (its process, its own socket:
// bus/atspi_bus_connections.h). Internal to the Linux backend, under its lock.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bus/atspi_bus.h"

namespace hitname::linux_backend {

struct Connection {
  // Its toolkit, asked once (atspi_applications.cpp): whether it measures
  // positions from its window (none until asked), GTK 3's ATK bridge, its
  // accessible name as a reply holds it (a blank for one that shows as
  // nothing), Chromium-based.
  std::optional<bool> windowRelative;
  bool gtk3 = false;
  std::optional<std::string> name;
  std::optional<bool> chromium;
  // How its toolkit answers (atspi_objects.cpp): properties by GetAll, with
  // the object attributes in it; names made up (toolkits/gtk4_names.h);
  // point queries that hand out only objects holding the point.
  bool getAll = false, attributesInGetAll = false, madeUpNames = false, exactPointQueries = false;
  // Its events (atspi_kept.cpp): its toolkit tells every change of what is
  // kept, but not names some objects take from what they hold; heard
  // sending one; events applied; top-level objects changed since asked;
  // facts kept from an earlier request.
  bool trusted = false, namesUntold = false, heard = false, windowsChanged = false, withKept = false;
  std::uint64_t events = 0;
  // Its top-level objects as listed last, with its X11 windows then
  // (locate/atspi_locate.cpp), and the last pop-up found below them, by X
  // window (locate/atspi_popups.cpp).
  std::vector<std::uint32_t> frameWindows;
  std::vector<ObjectRef> frames;
  ObjectRef popup;
  std::uint32_t popupWindow = 0;
};

// The connection's record, made when first needed.
Connection& connectionOf(const std::string& bus);
// What is kept about the connection: an empty record where none was made.
// Makes nothing.
const Connection& knownConnection(const std::string& bus);
// Every record, by unique name, for what is recomputed across all of them.
std::map<std::string, Connection>& allConnections();

// Forgets these connections (all of them with `everything`): they have
// left the bus, or the bus was replaced. Their records go (the bus
// layer's too), and what the cache keeps of their objects.
void connectionsGone(const std::vector<std::string>& gone, bool everything);
// The connection's top-level objects changed (its events said so): the
// frames listed last, and the chains through its objects, go.
void topLevelsChanged(const std::string& bus);

}  // namespace hitname::linux_backend
