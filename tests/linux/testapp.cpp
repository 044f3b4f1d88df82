// hitname-testapp: a small GTK 3 application with a fixed set of widgets,
// for the Linux integration tests and the live demo.
//
// Once its window is on screen and has kept still, it prints one JSON line
// to standard output: its pid, the X id of its window and the screen
// rectangle of every widget the tests point at, so that no test hard-codes
// a coordinate. It prints a new line whenever the window moves.
//
//   hitname-testapp          the main window: toolbar, fields, list
//   hitname-testapp --back   a window with one large button, placed so
//                            that the main window covers part of it
//   hitname-testapp --pair   two windows of this one process, the front
//                            one ("Front", the window reported) over part
//                            of the back one's large button
//   hitname-testapp --header-bar  a window with a header bar (no title of
//                            its own in the accessibility tree)
//   hitname-testapp --popups a window with a menu bar, a drop-down list and
//                            a menu button with a popover, for the tests to
//                            open (their items are found over AT-SPI)
//   hitname-testapp --changes a window that changes on commands read from
//                            standard input, one a line, each answered by
//                            {"done": COMMAND} once made and drawn (after
//                            a new report where places changed): "rename"
//                            (the label "Before" becomes "After"), "retool"
//                            (the toolbar "Tools" becomes "Renamed tools"),
//                            "relabel" (the label inside the button "Inner
//                            text" becomes "New inner text"), "move" (the
//                            label "Moving" from the group "First shelf"
//                            into "Second shelf"), "add" and "remove" (a
//                            button "Added" into the empty frame "Shelf"
//                            and out again), "rerow" (the row "Plum" of
//                            the list in the frame "Produce" becomes
//                            "Peach"), "addrow" and "droprow" (a row
//                            "Added row" put first in that list and taken
//                            out again), "labelfield" (a label "Code" put
//                            before the field "code", which has none)
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "widget_report.h"

namespace {

using testapp::widgets;

GtkWidget* topWindow = nullptr;
guint pending = 0;

void setAccessibleName(GtkWidget* widget, const char* name) {
  atk_object_set_name(gtk_widget_get_accessible(widget), name);
}

std::string rectangleOf(GtkWidget* widget) {
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  GdkWindow* window = gtk_widget_get_window(top);
  if (!window || !gtk_widget_get_mapped(widget)) return "null";
  int originX = 0, originY = 0, x = 0, y = 0;
  gdk_window_get_origin(window, &originX, &originY);
  if (!gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y)) return "null";
  GtkAllocation allocation;
  gtk_widget_get_allocation(widget, &allocation);
  char text[96];
  std::snprintf(text, sizeof text, "[%d,%d,%d,%d]", originX + x, originY + y, allocation.width,
                allocation.height);
  return text;
}

unsigned long xidOf(GtkWidget* window) {
  GdkWindow* gdkWindow = gtk_widget_get_window(window);
  return gdkWindow ? GDK_WINDOW_XID(gdkWindow) : 0;
}

gboolean report(gpointer) {
  pending = 0;
  testapp::printReportIfChanged(xidOf(topWindow), rectangleOf);
  return G_SOURCE_REMOVE;
}

// Reports once the windows have kept still for a moment, so that the
// window manager's placement is over.
gboolean scheduleReport(GtkWidget*, GdkEvent*, gpointer) {
  if (pending) g_source_remove(pending);
  pending = g_timeout_add(300, report, nullptr);
  return FALSE;
}

GtkWidget* labelled(GtkWidget* grid, int row, const char* text, GtkWidget* field) {
  GtkWidget* label = gtk_label_new_with_mnemonic(text);
  gtk_label_set_mnemonic_widget(GTK_LABEL(label), field);
  gtk_widget_set_halign(label, GTK_ALIGN_START);
  gtk_grid_attach(GTK_GRID(grid), label, 0, row, 1, 1);
  gtk_widget_set_hexpand(field, TRUE);
  gtk_grid_attach(GTK_GRID(grid), field, 1, row, 1, 1);
  return label;
}

GtkWidget* toolButton(GtkWidget* toolbar, const char* key, const char* text) {
  GtkToolItem* item = gtk_tool_button_new(nullptr, text);
  gtk_tool_item_set_is_important(item, TRUE);
  gtk_toolbar_insert(GTK_TOOLBAR(toolbar), item, -1);
  widgets.push_back({key, GTK_WIDGET(item)});
  return GTK_WIDGET(item);
}

// The one top-level window of this process, untitled when `title` is
// null, at its place and size; showTopWindow shows it and reports where its
// widgets are whenever it moves.
void newTopWindow(const char* title, int width, int height, int x, int y) {
  topWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (title) gtk_window_set_title(GTK_WINDOW(topWindow), title);
  gtk_window_set_default_size(GTK_WINDOW(topWindow), width, height);
  gtk_window_move(GTK_WINDOW(topWindow), x, y);
}

void showTopWindow() {
  g_signal_connect(topWindow, "configure-event", G_CALLBACK(scheduleReport), nullptr);
  g_signal_connect(topWindow, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(topWindow);
}

void buildBackWindow() {
  // Another application's window under the main one: the tests look
  // through the main window and find this one behind it.
  newTopWindow("Hitname Back Window", 420, 420, 60, 60);
  GtkWidget* button = gtk_button_new_with_label("Behind");
  gtk_container_add(GTK_CONTAINER(topWindow), button);
  widgets.push_back({"behind", button});
  showTopWindow();
}

// Two top-level windows of one process: a skipped front window is looked
// through to the same application's window behind it.
void buildPairWindows() {
  GtkWidget* back = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(back), "Hitname Pair Back");
  gtk_window_set_default_size(GTK_WINDOW(back), 420, 360);
  gtk_window_move(GTK_WINDOW(back), 600, 80);
  GtkWidget* behind = gtk_button_new_with_label("Behind in the same application");
  gtk_container_add(GTK_CONTAINER(back), behind);
  widgets.push_back({"behind", behind});
  g_signal_connect(back, "configure-event", G_CALLBACK(scheduleReport), nullptr);
  gtk_widget_show_all(back);

  newTopWindow("Hitname Pair Front", 240, 160, 680, 160);
  GtkWidget* front = gtk_button_new_with_label("Front");
  gtk_container_add(GTK_CONTAINER(topWindow), front);
  widgets.push_back({"front", front});
  showTopWindow();
}

// A window whose title bar GTK draws itself, a header bar with a widget of
// its own for a title and no window title, as gtk3-widget-factory has: its
// frame's accessible name is empty, while GTK gives the X window the
// application's name as its title (_NET_WM_NAME).
void buildHeaderBarWindow() {
  newTopWindow(nullptr, 300, 200, 700, 80);
  GtkWidget* header = gtk_header_bar_new();
  gtk_header_bar_set_custom_title(GTK_HEADER_BAR(header), gtk_label_new("Header"));
  gtk_window_set_titlebar(GTK_WINDOW(topWindow), header);
  GtkWidget* button = gtk_button_new_with_label("Press");
  gtk_container_set_border_width(GTK_CONTAINER(topWindow), 20);
  gtk_container_add(GTK_CONTAINER(topWindow), button);
  widgets.push_back({"press", button});
  showTopWindow();
}

void buildPopupsWindow() {
  newTopWindow("Hitname Popups", 360, 300, 560, 120);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_container_add(GTK_CONTAINER(topWindow), box);

  GtkWidget* bar = gtk_menu_bar_new();
  GtkWidget* file = gtk_menu_item_new_with_mnemonic("_File");
  GtkWidget* menu = gtk_menu_new();
  for (const char* text : {"New", "Open Recent", "Quit"})
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_menu_item_new_with_label(text));
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(file), menu);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), file);
  gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
  widgets.push_back({"file", file});

  GtkWidget* colour = gtk_combo_box_text_new();
  for (const char* text : {"Red", "Green", "Blue"})
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(colour), text);
  gtk_combo_box_set_active(GTK_COMBO_BOX(colour), 0);
  setAccessibleName(colour, "Colour");
  gtk_widget_set_halign(colour, GTK_ALIGN_START);
  gtk_box_pack_start(GTK_BOX(box), colour, FALSE, FALSE, 0);
  widgets.push_back({"colour", colour});

  GtkWidget* edit = gtk_menu_button_new();
  gtk_button_set_label(GTK_BUTTON(edit), "Edit");
  GtkWidget* popover = gtk_popover_new(edit);
  GtkWidget* items = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  for (const char* text : {"Cut", "Copy", "Paste"})
    gtk_box_pack_start(GTK_BOX(items), gtk_button_new_with_label(text), FALSE, FALSE, 0);
  gtk_widget_show_all(items);
  gtk_container_add(GTK_CONTAINER(popover), items);
  gtk_menu_button_set_popover(GTK_MENU_BUTTON(edit), popover);
  gtk_widget_set_halign(edit, GTK_ALIGN_START);
  gtk_box_pack_start(GTK_BOX(box), edit, FALSE, FALSE, 0);
  widgets.push_back({"edit", edit});

  showTopWindow();
}

void buildMainWindow() {
  newTopWindow("Hitname Test Window", 400, 520, 80, 80);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_container_add(GTK_CONTAINER(topWindow), box);

  GtkWidget* toolbar = gtk_toolbar_new();
  gtk_toolbar_set_style(GTK_TOOLBAR(toolbar), GTK_TOOLBAR_TEXT);
  setAccessibleName(toolbar, "Formatting");
  toolButton(toolbar, "open", "Open");
  toolButton(toolbar, "save", "Save");
  gtk_box_pack_start(GTK_BOX(box), toolbar, FALSE, FALSE, 0);

  GtkWidget* grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
  gtk_container_set_border_width(GTK_CONTAINER(grid), 6);
  GtkWidget* email = gtk_entry_new();
  gtk_entry_set_text(GTK_ENTRY(email), "someone@example.org");
  widgets.push_back({"emailLabel", labelled(grid, 0, "_Email", email)});
  widgets.push_back({"email", email});
  GtkWidget* password = gtk_entry_new();
  gtk_entry_set_visibility(GTK_ENTRY(password), FALSE);
  gtk_entry_set_text(GTK_ENTRY(password), "secret");
  labelled(grid, 1, "_Password", password);
  widgets.push_back({"password", password});
  // Controls that take typing beside their other ways of choosing: each is
  // a field named by its label, never by the text typed into it.
  GtkWidget* username = gtk_combo_box_text_new_with_entry();
  gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(username), "bob");
  gtk_entry_set_text(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(username))), "alice.smith");
  labelled(grid, 2, "_Username", username);
  widgets.push_back({"username", username});
  GtkWidget* amount = gtk_spin_button_new_with_range(0, 1000, 1);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(amount), 42);
  labelled(grid, 3, "_Amount", amount);
  widgets.push_back({"amount", amount});
  GtkWidget* search = gtk_search_entry_new();
  gtk_entry_set_text(GTK_ENTRY(search), "typed words");
  labelled(grid, 4, "_Find", search);
  widgets.push_back({"search", search});
  GtkWidget* notes = gtk_text_view_new();
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(notes)), "private notes", -1);
  gtk_widget_set_size_request(notes, -1, 40);
  labelled(grid, 5, "_Notes", notes);
  widgets.push_back({"notes", notes});
  gtk_box_pack_start(GTK_BOX(box), grid, FALSE, FALSE, 0);

  GtkWidget* frame = gtk_frame_new("Fruit");
  gtk_container_set_border_width(GTK_CONTAINER(frame), 6);
  GtkWidget* list = gtk_list_box_new();
  for (const char* fruit : {"Apple", "Banana", "Cherry"}) {
    GtkWidget* row = gtk_label_new(fruit);
    gtk_widget_set_halign(row, GTK_ALIGN_START);
    gtk_widget_set_margin_start(row, 6);
    gtk_list_box_insert(GTK_LIST_BOX(list), row, -1);
    std::string key = std::string("fruit") + fruit;
    widgets.push_back({g_strdup(key.c_str()), row});
  }
  gtk_container_add(GTK_CONTAINER(frame), list);
  gtk_box_pack_start(GTK_BOX(box), frame, TRUE, TRUE, 0);
  widgets.push_back({"list", list});

  showTopWindow();
}

// The --changes window's parts that its commands change.
struct Changing {
  GtkWidget* renamed = nullptr;
  GtkWidget* toolbar = nullptr;
  GtkWidget* innerLabel = nullptr;
  GtkWidget* moving = nullptr;
  GtkWidget* secondShelf = nullptr;
  GtkWidget* shelf = nullptr;
  GtkWidget* added = nullptr;
  GtkWidget* produce = nullptr;
  GtkWidget* plum = nullptr;
  GtkWidget* addedRow = nullptr;
  GtkWidget* codeBox = nullptr;
} changing;

void runCommand(const std::string& command) {
  if (command == "rename") {
    gtk_label_set_text(GTK_LABEL(changing.renamed), "After");
  } else if (command == "retool") {
    setAccessibleName(changing.toolbar, "Renamed tools");
  } else if (command == "move") {
    g_object_ref(changing.moving);
    gtk_container_remove(GTK_CONTAINER(gtk_widget_get_parent(changing.moving)), changing.moving);
    gtk_box_pack_start(GTK_BOX(changing.secondShelf), changing.moving, TRUE, TRUE, 0);
    g_object_unref(changing.moving);
  } else if (command == "relabel") {
    gtk_label_set_text(GTK_LABEL(changing.innerLabel), "New inner text");
  } else if (command == "add" && !changing.added) {
    changing.added = gtk_button_new_with_label("Added");
    gtk_box_pack_start(GTK_BOX(changing.shelf), changing.added, TRUE, TRUE, 0);
    gtk_widget_show(changing.added);
  } else if (command == "remove" && changing.added) {
    gtk_widget_destroy(changing.added);
    changing.added = nullptr;
  } else if (command == "rerow") {
    gtk_label_set_text(GTK_LABEL(changing.plum), "Peach");
  } else if (command == "addrow" && !changing.addedRow) {
    changing.addedRow = gtk_label_new("Added row");
    gtk_widget_set_halign(changing.addedRow, GTK_ALIGN_START);
    gtk_list_box_insert(GTK_LIST_BOX(changing.produce), changing.addedRow, 0);
    gtk_widget_show(changing.addedRow);
  } else if (command == "labelfield") {
    GtkWidget* label = gtk_label_new("Code");
    gtk_box_pack_start(GTK_BOX(changing.codeBox), label, FALSE, FALSE, 0);
    gtk_widget_show(label);
  } else if (command == "droprow" && changing.addedRow) {
    // The row the label was put in goes with it.
    gtk_widget_destroy(gtk_widget_get_parent(changing.addedRow));
    changing.addedRow = nullptr;
  }
  // Done once drawn: a child added is placed only by the next layout.
  auto* done = new std::string(command);
  GdkFrameClock* clock = gtk_widget_get_frame_clock(topWindow);
  g_signal_connect_data(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock* painted, std::string* text) {
                          report(nullptr);
                          std::printf("{\"done\":\"%s\"}\n", text->c_str());
                          std::fflush(stdout);
                          g_signal_handlers_disconnect_matched(painted, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, text);
                          delete text;
                        }),
                        done, nullptr, G_CONNECT_DEFAULT);
  gtk_widget_queue_draw(topWindow);
}

gboolean readCommand(GIOChannel* channel, GIOCondition, gpointer) {
  gchar* line = nullptr;
  if (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL || !line) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  std::string command(line);
  g_free(line);
  while (!command.empty() && (command.back() == '\n' || command.back() == '\r')) command.pop_back();
  runCommand(command);
  return G_SOURCE_CONTINUE;
}

void buildChangesWindow() {
  newTopWindow("Hitname Changes", 320, 480, 520, 360);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_container_set_border_width(GTK_CONTAINER(box), 12);
  gtk_container_add(GTK_CONTAINER(topWindow), box);

  changing.renamed = gtk_label_new("Before");
  gtk_box_pack_start(GTK_BOX(box), changing.renamed, FALSE, FALSE, 0);
  widgets.push_back({"rename", changing.renamed});

  changing.toolbar = gtk_toolbar_new();
  gtk_toolbar_set_style(GTK_TOOLBAR(changing.toolbar), GTK_TOOLBAR_TEXT);
  setAccessibleName(changing.toolbar, "Tools");
  toolButton(changing.toolbar, "tool", "Tool");
  gtk_box_pack_start(GTK_BOX(box), changing.toolbar, FALSE, FALSE, 0);

  GtkWidget* shelves = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  GtkWidget* firstShelf = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  setAccessibleName(firstShelf, "First shelf");
  changing.secondShelf = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  setAccessibleName(changing.secondShelf, "Second shelf");
  changing.moving = gtk_label_new("Moving");
  gtk_box_pack_start(GTK_BOX(firstShelf), changing.moving, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(shelves), firstShelf, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(shelves), changing.secondShelf, TRUE, TRUE, 0);
  gtk_box_set_homogeneous(GTK_BOX(shelves), TRUE);
  gtk_widget_set_size_request(shelves, -1, 40);
  gtk_box_pack_start(GTK_BOX(box), shelves, FALSE, FALSE, 0);
  widgets.push_back({"moving", changing.moving});

  // Named by the label it holds, which alone tells of its change.
  GtkWidget* holder = gtk_button_new();
  changing.innerLabel = gtk_label_new("Inner text");
  gtk_container_add(GTK_CONTAINER(holder), changing.innerLabel);
  gtk_box_pack_start(GTK_BOX(box), holder, FALSE, FALSE, 0);
  widgets.push_back({"relabel", holder});

  GtkWidget* frame = gtk_frame_new("Shelf");
  changing.shelf = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_size_request(changing.shelf, -1, 60);
  gtk_container_add(GTK_CONTAINER(frame), changing.shelf);
  gtk_box_pack_start(GTK_BOX(box), frame, TRUE, TRUE, 0);
  widgets.push_back({"shelf", changing.shelf});

  // A list box manages its rows: its bridge tells no rows added or taken
  // out, only what changes in each.
  GtkWidget* produceFrame = gtk_frame_new("Produce");
  changing.produce = gtk_list_box_new();
  for (const char* text : {"Plum", "Pear"}) {
    GtkWidget* row = gtk_label_new(text);
    gtk_widget_set_halign(row, GTK_ALIGN_START);
    gtk_list_box_insert(GTK_LIST_BOX(changing.produce), row, -1);
    if (!changing.plum) changing.plum = row;
  }
  gtk_container_add(GTK_CONTAINER(produceFrame), changing.produce);
  gtk_box_pack_start(GTK_BOX(box), produceFrame, FALSE, FALSE, 0);
  widgets.push_back({"produce", changing.produce});

  // A field that a label is put beside later, by a box that tells nothing
  // of a child it packs (only gtk_container_add does): laid out right to
  // left, so that the label packed after the field lies before it.
  changing.codeBox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_set_direction(changing.codeBox, GTK_TEXT_DIR_RTL);
  GtkWidget* code = gtk_entry_new();
  gtk_box_pack_start(GTK_BOX(changing.codeBox), code, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), changing.codeBox, FALSE, FALSE, 0);
  widgets.push_back({"code", code});

  GIOChannel* input = g_io_channel_unix_new(STDIN_FILENO);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), readCommand, nullptr);
  showTopWindow();
}

}  // namespace

int main(int argc, char** argv) {
  g_set_prgname("hitname-testapp");
  g_set_application_name("Hitname Test App");
  gtk_init(&argc, &argv);
  if (argc > 1 && std::string(argv[1]) == "--back") buildBackWindow();
  else if (argc > 1 && std::string(argv[1]) == "--pair") buildPairWindows();
  else if (argc > 1 && std::string(argv[1]) == "--header-bar") buildHeaderBarWindow();
  else if (argc > 1 && std::string(argv[1]) == "--popups") buildPopupsWindow();
  else if (argc > 1 && std::string(argv[1]) == "--changes") buildChangesWindow();
  else buildMainWindow();
  gtk_main();
  return 0;
}
