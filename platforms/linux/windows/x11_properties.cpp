// What the X11 window list reads of each window, and the record it makes
// of it: bounds (without a client-side shadow, with the manager's frame),
// opacity, pid, title and class.
#include "windows/x11_properties.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace hitname::linux_backend {
namespace {

xcb_intern_atom_cookie_t askAtom(xcb_connection_t* connection, const char* name) {
  // The 0 is only_if_exists: the server creates a name it does not know yet instead of answering
  // with no atom.
  return xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
}

// Waits for the reply without a deadline, unlike replyTo. An error or a broken connection gives
// XCB_ATOM_NONE.
xcb_atom_t atomOf(xcb_connection_t* connection, xcb_intern_atom_cookie_t cookie) {
  Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookie, nullptr));
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// Every answer about one window, read in the order asked.
struct WindowAnswers {
  // Any of these is null when its request failed or the exchange ran late, so each is tested
  // before use.
  Reply<xcb_get_window_attributes_reply_t> attributes;
  Reply<xcb_get_geometry_reply_t> geometry, frameGeometry;
  Reply<xcb_translate_coordinates_reply_t> origin;
  Reply<xcb_get_property_reply_t> opacity, extents, pid, wmClass, netName, name, type;
};

// Redeems every cookie, even when the first reply already shows the window is gone: replyTo has to
// see each sequence number once, to hand over its reply or discard it.
WindowAnswers receive(X11Exchange& exchange, WindowQuestions& asked) {
  WindowAnswers answers;
  answers.attributes = replyOf<xcb_get_window_attributes_reply_t>(exchange, asked.attributes);
  answers.geometry = replyOf<xcb_get_geometry_reply_t>(exchange, asked.geometry);
  answers.frameGeometry = replyOf<xcb_get_geometry_reply_t>(exchange, asked.frameGeometry);
  answers.origin = replyOf<xcb_translate_coordinates_reply_t>(exchange, asked.origin);
  answers.opacity = replyOf<xcb_get_property_reply_t>(exchange, asked.opacity);
  answers.extents = replyOf<xcb_get_property_reply_t>(exchange, asked.extents);
  answers.pid = replyOf<xcb_get_property_reply_t>(exchange, asked.pid);
  answers.wmClass = replyOf<xcb_get_property_reply_t>(exchange, asked.wmClass);
  answers.netName = replyOf<xcb_get_property_reply_t>(exchange, asked.netName);
  answers.name = replyOf<xcb_get_property_reply_t>(exchange, asked.name);
  answers.type = replyOf<xcb_get_property_reply_t>(exchange, asked.type);
  return answers;
}

// Whether the window belongs in the list at all.
bool listed(const WindowAnswers& answers, const X11Atoms& atoms, bool onScreenOnly, bool excludeDesktop) {
  // A window that vanished meanwhile, or one that only takes input.
  if (!answers.attributes || !answers.geometry || !answers.origin) return false;
  if (answers.attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY) return false;
  // Viewable means the window and all its ancestors are mapped, so a mapped client inside an
  // unmapped frame is left out as well.
  if (onScreenOnly && answers.attributes->map_state != XCB_MAP_STATE_VIEWABLE) return false;
  if (excludeDesktop) {
    // The type property is a list of atoms, and desktop may stand anywhere in it. A window without
    // the property yields an empty list and stays.
    const std::vector<std::uint32_t> types = cardinals(answers.type.get());
    if (std::find(types.begin(), types.end(), atoms.typeDesktop) != types.end()) return false;
  }
  return true;
}

// The client's whole window, in root coordinates.
Rect clientRect(const WindowAnswers& answers) {
  // The position comes from the translated origin, since the geometry reply's x and y are relative
  // to the parent, which for a framed client is the frame and not the root.
  return Rect{static_cast<double>(answers.origin->dst_x), static_cast<double>(answers.origin->dst_y),
              static_cast<double>(answers.geometry->width), static_cast<double>(answers.geometry->height)};
}

// Client-side decorations: the shadow around the visible frame is no part
// of the window a person sees.
Rect withoutShadow(const Rect& client, xcb_get_property_reply_t* extents) {
  Rect visible = client;
  const std::vector<std::uint32_t> frame = cardinals(extents);
  // The order is left, right, top, bottom. A client of 852x652 at (100,100) with extents 26, 26,
  // 23, 29 becomes 800x600 at (126,123).
  if (frame.size() == 4) {
    const double left = frame[0], right = frame[1], top = frame[2], bottom = frame[3];
    // Extents that would leave no width or no height are ignored altogether, so the result never
    // turns empty or negative through them.
    if (left + right < visible.width && top + bottom < visible.height) {
      visible.x += left;
      visible.y += top;
      visible.width -= left + right;
      visible.height -= top + bottom;
    }
  }
  return visible;
}

// The visible part of a client (`content`, inside any client-side shadow)
// with the decoration its manager's frame adds on each side: what lies
// between the frame's outer edge and the client's whole window.
Rect withDecoration(const Rect& content, const Rect& client, const xcb_get_geometry_reply_t& frame) {
  const double border = frame.border_width;
  const double frameX = frame.x, frameY = frame.y;
  // X reports a window's position at the outer corner of its border but its size without the
  // border, hence twice the border is added.
  const double frameWidth = frame.width + 2 * border, frameHeight = frame.height + 2 * border;
  // Each side is clamped at zero, so a client reaching past its frame never shrinks the result.
  // For a client of 800x600 at (95,100) in a borderless frame of 810x635 at (90,70), the sides are
  // left 5, top 30, right 5 and bottom 5.
  const double left = std::max(0.0, client.x - frameX), top = std::max(0.0, client.y - frameY);
  const double right = std::max(0.0, frameX + frameWidth - (client.x + client.width));
  const double bottom = std::max(0.0, frameY + frameHeight - (client.y + client.height));
  return Rect{content.x - left, content.y - top, content.width + left + right, content.height + top + bottom};
}

std::string titleOf(const X11Atoms& atoms, xcb_get_property_reply_t* netName, xcb_get_property_reply_t* name) {
  TitleEncoding encoding = TitleEncoding::other;
  // The encoding is taken from the type of the older name property alone; windowTitle needs it
  // only when netName is empty.
  if (name && name->type == atoms.utf8String) encoding = TitleEncoding::utf8;
  else if (name && name->type == XCB_ATOM_STRING) encoding = TitleEncoding::latin1;
  return windowTitle(bytes(netName), bytes(name), encoding);
}

// WM_CLASS holds instance and class, each ended by a NUL; the class is the
// application's name as people know it.
std::string classOf(const std::string& wmClass) {
  // "xterm\0XTerm\0" gives "XTerm". Without a first NUL there is no class and the result is empty;
  // a missing second NUL is tolerated.
  const std::size_t end = wmClass.find('\0');
  if (end == std::string::npos) return {};
  std::string name = wmClass.substr(end + 1);
  const std::size_t stop = name.find('\0');
  if (stop != std::string::npos) name.resize(stop);
  return name;
}

std::string instanceOf(const std::string& wmClass) {
  // Without a NUL, find gives npos and the whole string is the instance.
  return wmClass.substr(0, wmClass.find('\0'));
}

}  // namespace

X11Atoms internAtoms(xcb_connection_t* connection) {
  // All asked at once, then all answers: one round trip.
  xcb_atom_t X11Atoms::*const members[] = {
      &X11Atoms::clientListStacking, &X11Atoms::opacity,    &X11Atoms::frameExtents, &X11Atoms::pid,
      &X11Atoms::wmState,            &X11Atoms::netWmName,  &X11Atoms::windowType,   &X11Atoms::activeWindow,
      &X11Atoms::typeDesktop,        &X11Atoms::utf8String};
  // Paired with the members above by position, so an insertion or reordering has to be made in
  // both arrays.
  const char* const names[] = {"_NET_CLIENT_LIST_STACKING", "_NET_WM_WINDOW_OPACITY", "_GTK_FRAME_EXTENTS",
                               "_NET_WM_PID", "WM_STATE", "_NET_WM_NAME", "_NET_WM_WINDOW_TYPE",
                               "_NET_ACTIVE_WINDOW", "_NET_WM_WINDOW_TYPE_DESKTOP", "UTF8_STRING"};
  // Catches only a difference in length, not a difference in order.
  static_assert(std::size(members) == std::size(names));
  xcb_intern_atom_cookie_t cookies[std::size(names)];
  for (std::size_t i = 0; i < std::size(names); ++i) cookies[i] = askAtom(connection, names[i]);
  X11Atoms atoms;
  for (std::size_t i = 0; i < std::size(names); ++i) atoms.*members[i] = atomOf(connection, cookies[i]);
  return atoms;
}

xcb_get_property_cookie_t askProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                                      std::uint32_t longs) {
  // Does not delete the property, and accepts any type, so the reply tells the actual type and
  // format for the readers to check. The length counts 4-byte units: 256 asks for at most 1024
  // bytes.
  return xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, longs);
}

std::vector<std::uint32_t> cardinals(xcb_get_property_reply_t* reply) {
  // A property that does not exist comes back with format 0, so it ends here as an empty list,
  // just like a missing reply.
  if (!reply || reply->format != 32) return {};
  const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
  // The value length is in bytes. The values are copied out, so the result outlives the reply.
  const int count = xcb_get_property_value_length(reply) / 4;
  return std::vector<std::uint32_t>(data, data + std::max(count, 0));
}

std::string bytes(xcb_get_property_reply_t* reply) {
  if (!reply || reply->format != 8) return {};
  const auto* data = static_cast<const char*>(xcb_get_property_value(reply));
  const int length = xcb_get_property_value_length(reply);
  // Built with an explicit length to keep embedded NULs, which classOf and instanceOf split on.
  return std::string(data, static_cast<std::size_t>(std::max(length, 0)));
}

// Queues eleven requests and does not call roomFor itself, so room for them has to be reserved
// beforehand. The cookies go to answerAbout, which collects the replies.
WindowQuestions askAbout(xcb_connection_t* connection, xcb_window_t root, const X11Atoms& atoms,
                         xcb_window_t window, xcb_window_t frame) {
  const auto property = [&](xcb_atom_t atom, std::uint32_t longs) {
    return askProperty(connection, window, atom, longs);
  };
  // Members in the order of the questions: the X server answers in the
  // order asked.
  WindowQuestions asked;
  asked.attributes = xcb_get_window_attributes(connection, window);
  asked.geometry = xcb_get_geometry(connection, window);
  // Without a frame the window itself is asked about, so there is always a cookie to redeem;
  // answerAbout then leaves this answer unused.
  asked.frameGeometry = xcb_get_geometry(connection, frame != XCB_WINDOW_NONE ? frame : window);
  asked.origin = xcb_translate_coordinates(connection, window, root, 0, 0);
  asked.opacity = property(atoms.opacity, 1);
  asked.extents = property(atoms.frameExtents, 4);
  asked.pid = property(atoms.pid, 1);
  asked.wmClass = property(XCB_ATOM_WM_CLASS, 256);
  asked.netName = property(atoms.netWmName, 256);
  asked.name = property(XCB_ATOM_WM_NAME, 256);
  asked.type = property(atoms.windowType, 16);
  return asked;
}

std::optional<ListedWindow> answerAbout(X11Exchange& exchange, const X11Atoms& atoms,
                                        WindowQuestions& asked, const ListCandidate& candidate,
                                        bool onScreenOnly, bool excludeDesktop) {
  const WindowAnswers answers = receive(exchange, asked);
  // Lateness is checked before the answers are interpreted: a reply dropped at the deadline looks
  // just like an absent property, and a translucent window would pass for an opaque one.
  if (exchange.late || !listed(answers, atoms, onScreenOnly, excludeDesktop)) return std::nullopt;
  const Rect client = clientRect(answers);
  const Rect content = withoutShadow(client, answers.extents.get());
  // A managed window's title bar and borders belong to it, as a person
  // sees it.
  const Rect outer = candidate.frame != XCB_WINDOW_NONE && answers.frameGeometry
                         ? withDecoration(content, client, *answers.frameGeometry)
                         : content;

  ListedWindow listedWindow;
  WindowEntry& entry = listedWindow.entry;
  entry.number = candidate.window;
  const std::vector<std::uint32_t> alpha = cardinals(answers.opacity.get());
  // Opacity is a fraction of the full 32-bit range: 0xFFFFFFFF gives 1.0, 0x7FFFFFFF about 0.5. No
  // property means opaque.
  const double alphaValue = alpha.empty() ? 1.0 : alpha[0] / 4294967295.0;
  entry.alpha = alphaValue;
  entry.bounds = outer;
  const std::vector<std::uint32_t> owner = cardinals(answers.pid.get());
  const std::string classes = bytes(answers.wmClass.get());
  // Only a pid that fits a positive signed 32-bit number is taken, or zero. Otherwise the entry is
  // still returned, but its owner and the whole X11Window part keep their defaults.
  if (!owner.empty() && owner[0] <= 0x7fffffffu) {
    entry.owner = static_cast<Pid>(owner[0]);
    listedWindow.window = X11Window{candidate.window, static_cast<Pid>(owner[0]), content, outer, alphaValue,
                                    candidate.overrideRedirect,
                                    titleOf(atoms, answers.netName.get(), answers.name.get()),
                                    instanceOf(classes), classOf(classes)};
  }
  // The first non-empty one wins: class, then the two name properties. If all are empty, the
  // entry's owner name is left as it was.
  std::string ownerName = classOf(classes);
  if (ownerName.empty()) ownerName = bytes(answers.netName.get());
  if (ownerName.empty()) ownerName = bytes(answers.name.get());
  if (!ownerName.empty()) entry.ownerName = std::move(ownerName);
  return listedWindow;
}

std::string windowTitle(const std::string& netWmName, const std::string& wmName, TitleEncoding encoding) {
  if (!netWmName.empty()) return netWmName;
  // An empty name returns here too, so the steps below work on at least one byte.
  if (wmName.empty() || encoding == TitleEncoding::utf8) return wmName;
  const bool ascii = std::all_of(wmName.begin(), wmName.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) return wmName;
  // Non-ASCII bytes in an encoding not known here cannot be converted, so the title is empty
  // rather than garbled.
  if (encoding != TitleEncoding::latin1) return {};
  std::string title;
  for (char c : wmName) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      title += c;
    } else {
      // Latin-1 byte values equal their code points, so two UTF-8 bytes suffice: 0xE9 becomes 0xC3
      // 0xA9, the top two bits in the first and the low six in the second.
      title += static_cast<char>(0xC0 | (byte >> 6));
      title += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return title;
}

}  // namespace hitname::linux_backend
