// Pop-ups over AT-SPI: open menus, drop-downs, popovers and open lists;
// atspi_popups.h.
#include "locate/atspi_popups.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bus/atspi_answers.h"
#include "cache/atspi_applications.h"
#include "cache/atspi_connections.h"
#include "toolkits/atspi_roles.h"

namespace hitname::linux_backend {

// Open menus and drop-downs are override-redirect windows of their own,
// but toolkits such as Qt keep their objects below the menu bar rather than
// as top-level objects, and the window's point query answers with what lies
// under the menu. The menu is found instead by its extents, which match the
// pop-up window: among the frame's menu bars, menus and menu items that are
// showing, a bounded search, one level of it per few waits.
constexpr int kMaxPopupSearch = 160;
constexpr int kMaxPopupDepth = 6;
constexpr int kPopupSlack = 4;  // pixels an edge may differ by

bool matchesWindow(const Extents& extents, const Rect& window) {
  return std::fabs(extents.x - window.x) <= kPopupSlack && std::fabs(extents.y - window.y) <= kPopupSlack &&
         std::fabs(extents.width - window.width) <= kPopupSlack &&
         std::fabs(extents.height - window.height) <= kPopupSlack;
}

namespace {
// Gecko's pop-up panels (Firefox's application menu) are panels among the
// frame's children.
bool isPopupRole(AtspiRole role) {
  return role == ATSPI_ROLE_POPUP_MENU || role == ATSPI_ROLE_MENU || role == ATSPI_ROLE_LIST_BOX ||
         role == ATSPI_ROLE_LIST || role == ATSPI_ROLE_WINDOW || role == ATSPI_ROLE_TOOL_TIP ||
         role == ATSPI_ROLE_PANEL;
}

// GTK 3 keeps a menu bar in the boxes (fillers, panels) of its window.
bool leadsToPopups(AtspiRole role) {
  return role == ATSPI_ROLE_FRAME || role == ATSPI_ROLE_MENU_BAR || role == ATSPI_ROLE_MENU ||
         role == ATSPI_ROLE_MENU_ITEM || role == ATSPI_ROLE_POPUP_MENU || role == ATSPI_ROLE_COMBO_BOX ||
         role == ATSPI_ROLE_FILLER || role == ATSPI_ROLE_PANEL;
}

bool inside(const Extents& rect, const Rect& window) {
  return rect.width > 0 && rect.height > 0 && rect.x >= window.x - kPopupSlack && rect.y >= window.y - kPopupSlack &&
         rect.x + rect.width <= window.x + window.width + kPopupSlack &&
         rect.y + rect.height <= window.y + window.height + kPopupSlack;
}

// GTK 3 has no object for a menu's pop-up window: the menu bar's item
// (role menu) holds the menu's items itself and keeps the extents of the
// item in the bar. Such a menu is the pop-up when its first item lies in
// the pop-up window; the first items of all of them are asked in two waits.
ObjectRef menuWithItemsIn(const std::vector<ObjectRef>& menus, const Rect& window, int timeout) {
  Batch batch;
  for (const ObjectRef& menu : menus)
    batch.call(menu, "org.a11y.atspi.Accessible", "GetChildAtIndex", Arguments().int32(0), "((so))", timeout);
  batch.wait();
  std::vector<ObjectRef> owners, firstItems;
  for (std::size_t i = 0; i < menus.size(); ++i) {
    if (ObjectRef item = objectOf(batch[i])) {
      owners.push_back(menus[i]);
      firstItems.push_back(std::move(item));
    }
  }
  const std::vector<std::optional<Extents>> rects = extentsOfAll(firstItems, ATSPI_COORD_TYPE_SCREEN, timeout);
  for (std::size_t i = 0; i < owners.size(); ++i)
    if (rects[i] && inside(*rects[i], window)) return owners[i];
  return {};
}

// The last pop-up found below an application's frames, by X window, is
// kept in its connection's record (Connection::popup): pointing around in
// an open menu asks for it request after request.
}  // namespace

ObjectRef popupFor(const ObjectRef& frame, const X11Window& window, int timeout) {
  const Connection& kept = knownConnection(frame.bus);
  if (kept.popup && kept.popupWindow == window.id) {
    const ObjectRef popup = kept.popup;
    const std::optional<Extents> rect = extentsOf(popup, ATSPI_COORD_TYPE_SCREEN, timeout);
    if (rect && matchesWindow(*rect, window.rect)) return popup;
  }
  std::vector<std::pair<ObjectRef, int>> queue{{frame, 0}};
  ObjectRef found;
  int examined = 0;
  for (std::size_t next = 0; next < queue.size() && !found && examined < kMaxPopupSearch; ++next) {
    const int depth = queue[next].second;
    const std::vector<ObjectRef> children =
        childrenOf(queue[next].first, kMaxPopupSearch - examined, timeout);
    examined += static_cast<int>(children.size());
    fetchFacts(children, timeout, kEssentials | kStates);
    std::vector<ObjectRef> candidates;
    for (const ObjectRef& child : children) {
      const Facts& facts = factsOf(child, timeout);
      if (!facts.exists || !facts.has(ATSPI_STATE_SHOWING)) continue;
      if (isPopupRole(facts.role)) candidates.push_back(child);
      if (leadsToPopups(facts.role) && depth + 1 < kMaxPopupDepth) queue.emplace_back(child, depth + 1);
    }
    const std::vector<std::optional<Extents>> rects = extentsOfAll(candidates, ATSPI_COORD_TYPE_SCREEN, timeout);
    std::vector<ObjectRef> menus;
    for (std::size_t i = 0; i < candidates.size() && !found; ++i) {
      if (rects[i] && matchesWindow(*rects[i], window.rect)) found = candidates[i];
      else if (knownFacts(candidates[i]).role == ATSPI_ROLE_MENU && knownFacts(candidates[i]).childCount > 0)
        menus.push_back(candidates[i]);
    }
    if (!found && !menus.empty()) found = menuWithItemsIn(menus, window.rect, timeout);
  }
  if (found) {
    Connection& connection = connectionOf(frame.bus);
    connection.popup = found;
    connection.popupWindow = window.id;
  }
  return found;
}

// Drawn on top: the last one that holds the point wins. Its index among
// the window's children is all that tells a popover from the content, so
// only GTK 3 is asked (see the header).
constexpr int kMaxPopovers = 8;
ObjectRef popoverAt(const ObjectRef& frame, int x, int y, int timeout) {
  const Facts& facts = factsOf(frame, timeout);
  if (!facts.exists || facts.childCount <= 1) return {};
  std::vector<ObjectRef> children = childrenOf(frame, kMaxPopovers + 1, timeout);
  if (children.size() <= 1) return {};
  children.erase(children.begin());  // the window's content
  fetchFacts(children, timeout, kStates);
  std::erase_if(children, [](const ObjectRef& child) { return !knownFacts(child).has(ATSPI_STATE_SHOWING); });
  const std::vector<std::optional<Extents>> rects = extentsOfAll(children, ATSPI_COORD_TYPE_SCREEN, timeout);
  for (std::size_t i = children.size(); i-- > 0;)
    if (rects[i] && contains(*rects[i], x, y)) return children[i];
  return {};
}

namespace {
// A rule of org.a11y.atspi.Collection.GetMatches, "(aiia{ss}iaiiasib)",
// that matches a showing, expanded combo box. States and roles travel as
// bit sets in 32-bit words (two for states, four for roles).
GVariant* expandedComboBoxRule() {
  const std::uint64_t states = (std::uint64_t{1} << ATSPI_STATE_EXPANDED) | (std::uint64_t{1} << ATSPI_STATE_SHOWING);
  const gint32 stateWords[2] = {static_cast<gint32>(states & 0xffffffffu), static_cast<gint32>(states >> 32)};
  gint32 roleWords[4] = {};
  roleWords[ATSPI_ROLE_COMBO_BOX / 32] = static_cast<gint32>(1u << (ATSPI_ROLE_COMBO_BOX % 32));
  const auto all = static_cast<gint32>(ATSPI_Collection_MATCH_ALL);
  const auto any = static_cast<gint32>(ATSPI_Collection_MATCH_ANY);
  return g_variant_new("(@aii@a{ss}i@aii@asib)",
                       g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, stateWords, 2, sizeof(gint32)), all,
                       g_variant_new_array(G_VARIANT_TYPE("{ss}"), nullptr, 0), all,
                       g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, roleWords, 4, sizeof(gint32)), any,
                       g_variant_new_array(G_VARIANT_TYPE_STRING, nullptr, 0), all, FALSE);
}

bool isListRole(AtspiRole role) {
  return role == ATSPI_ROLE_MENU || role == ATSPI_ROLE_POPUP_MENU || role == ATSPI_ROLE_LIST_BOX ||
         role == ATSPI_ROLE_LIST;
}

// The first few expanded combo boxes below each of these top-level
// objects, all asked in one wait, with the top-level object each lies in:
// the application walks its own tree for them (the Collection interface),
// which costs one message where a walk over the bus would cost one per
// object.
constexpr int kMaxExpandedCombos = 4;
std::vector<std::pair<ObjectRef, ObjectRef>> expandedComboBoxesIn(const std::vector<ObjectRef>& frames, int timeout) {
  Batch batch;
  for (const ObjectRef& frame : frames)
    batch.call(frame, "org.a11y.atspi.Collection", "GetMatches",
               g_variant_new("(@(aiia{ss}iaiiasib)uib)", expandedComboBoxRule(),
                             static_cast<guint32>(ATSPI_Collection_SORT_ORDER_CANONICAL), kMaxExpandedCombos, TRUE),
               "(a(so))", timeout);
  batch.wait();
  std::vector<std::pair<ObjectRef, ObjectRef>> found;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    for (ObjectRef& combo : objectsOf(batch[i], kMaxExpandedCombos)) found.emplace_back(std::move(combo), frames[i]);
  }
  return found;
}
}  // namespace

// The page's frames are the application's other showing top-level objects
// (their states were asked with the frame choice). Only the list's items
// are held to their extents: Chromium gives the list itself a box at the
// combo box (160x10 there), not where it is shown. Of several expanded
// combo boxes (the browser's own among them), the one whose list has an
// item at the point is the one shown.
constexpr int kMaxComboChildren = 4;
ListHit openListItemAt(const ObjectRef& application, const ObjectRef& popupFrame, int x, int y, int timeout) {
  std::vector<ObjectRef> frames;
  for (const ObjectRef& frame : keptFramesOf(application.bus))
    if (frame != popupFrame && knownFacts(frame).has(ATSPI_STATE_SHOWING)) frames.push_back(frame);
  for (const auto& [combo, window] : expandedComboBoxesIn(frames, timeout)) {
    const std::vector<ObjectRef> children = childrenOf(combo, kMaxComboChildren, timeout);
    fetchFacts(children, timeout, kEssentials);
    for (const ObjectRef& child : children) {
      if (!isListRole(knownFacts(child).role)) continue;
      if (const ObjectRef item = childHolding(child, Space{}, x, y, Pick::first, timeout))
        return {descend(item, Space{}, x, y, timeout), window};
    }
  }
  return {};
}

}  // namespace hitname::linux_backend
