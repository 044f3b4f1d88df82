// hitname-testapp4: a small GTK 4 application for the Linux integration
// tests. GTK 4 on X11 reports accessible positions relative to its own
// window whatever coordinate type is asked, so this window places itself
// away from the screen's top left corner (at 300,200) to show whether
// hitname translates them.
//
// Like hitname-testapp it prints one JSON line whenever its widgets'
// screen rectangles change: its pid, the X id of its window and each
// widget's rectangle. The rectangles come from the X server's idea of
// where the window is plus GTK's own layout, not from accessibility.
#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "widget_report.h"

namespace {

using testapp::widgets;

GtkWidget* topWindow = nullptr;
bool moved = false;

Window xidOf() {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(topWindow));
  return surface ? gdk_x11_surface_get_xid(surface) : 0;
}

Display* xdisplay() { return gdk_x11_display_get_xdisplay(gtk_widget_get_display(topWindow)); }

std::string rectangleOf(GtkWidget* widget, int surfaceX, int surfaceY) {
  graphene_rect_t bounds;
  if (!gtk_widget_get_mapped(widget) || !gtk_widget_compute_bounds(widget, topWindow, &bounds))
    return "null";
  double shiftX = 0, shiftY = 0;  // the window's own coordinates inside its surface
  gtk_native_get_surface_transform(GTK_NATIVE(topWindow), &shiftX, &shiftY);
  char text[96];
  std::snprintf(text, sizeof text, "[%d,%d,%d,%d]", surfaceX + static_cast<int>(shiftX + bounds.origin.x),
                surfaceY + static_cast<int>(shiftY + bounds.origin.y), static_cast<int>(bounds.size.width),
                static_cast<int>(bounds.size.height));
  return text;
}

gboolean report(gpointer) {
  const Window xid = xidOf();
  if (!xid) return G_SOURCE_CONTINUE;
  Display* display = xdisplay();
  if (!moved) {
    // GTK 4 has no call to place a window; ask the X server directly.
    moved = true;
    XMoveWindow(display, xid, 300, 200);
    XFlush(display);
    return G_SOURCE_CONTINUE;
  }
  int surfaceX = 0, surfaceY = 0;
  Window child = 0;
  XTranslateCoordinates(display, xid, DefaultRootWindow(display), 0, 0, &surfaceX, &surfaceY, &child);
  testapp::printReportIfChanged(xid, [&](GtkWidget* widget) { return rectangleOf(widget, surfaceX, surfaceY); });
  return G_SOURCE_CONTINUE;
}

GtkWidget* labelled(GtkWidget* grid, int row, const char* key, const char* text, GtkWidget* field) {
  GtkWidget* label = gtk_label_new_with_mnemonic(text);
  gtk_label_set_mnemonic_widget(GTK_LABEL(label), field);
  gtk_widget_set_halign(label, GTK_ALIGN_START);
  gtk_grid_attach(GTK_GRID(grid), label, 0, row, 1, 1);
  gtk_widget_set_hexpand(field, TRUE);
  gtk_grid_attach(GTK_GRID(grid), field, 1, row, 1, 1);
  widgets.push_back({key, field});
  return field;
}

void activate(GtkApplication* application, gpointer) {
  topWindow = gtk_application_window_new(application);
  gtk_window_set_title(GTK_WINDOW(topWindow), "Hitname GTK 4 Window");
  gtk_window_set_default_size(GTK_WINDOW(topWindow), 360, 300);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_widget_set_margin_start(box, 8);
  gtk_widget_set_margin_end(box, 8);
  gtk_widget_set_margin_top(box, 8);
  gtk_widget_set_margin_bottom(box, 8);
  gtk_window_set_child(GTK_WINDOW(topWindow), box);

  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  for (const char* name : {"Compute", "Reset"}) {
    GtkWidget* button = gtk_button_new_with_label(name);
    gtk_widget_set_hexpand(button, TRUE);
    gtk_box_append(GTK_BOX(buttons), button);
    widgets.push_back({name[0] == 'C' ? "compute" : "reset", button});
  }
  gtk_box_append(GTK_BOX(box), buttons);

  GtkWidget* grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
  GtkWidget* name = gtk_entry_new();
  gtk_editable_set_text(GTK_EDITABLE(name), "alice.smith");
  labelled(grid, 0, "name", "_Name", name);
  GtkWidget* amount = gtk_spin_button_new_with_range(0, 1000, 1);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(amount), 42);
  labelled(grid, 1, "amount", "_Amount", amount);
  GtkWidget* search = gtk_search_entry_new();
  gtk_editable_set_text(GTK_EDITABLE(search), "typed words");
  labelled(grid, 2, "search", "_Find", search);
  // An entry that hides its text, as a password is typed into a plain
  // GtkEntry.
  GtkWidget* pin = gtk_entry_new();
  gtk_editable_set_text(GTK_EDITABLE(pin), "hunter2");
  gtk_entry_set_visibility(GTK_ENTRY(pin), FALSE);
  labelled(grid, 3, "pin", "_PIN", pin);
  gtk_box_append(GTK_BOX(box), grid);

  GtkWidget* notes = gtk_text_view_new();
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(notes)), "private notes", -1);
  gtk_accessible_update_property(GTK_ACCESSIBLE(notes), GTK_ACCESSIBLE_PROPERTY_LABEL, "Notes", -1);
  gtk_widget_set_vexpand(notes, TRUE);
  gtk_box_append(GTK_BOX(box), notes);
  widgets.push_back({"notes", notes});

  gtk_window_present(GTK_WINDOW(topWindow));
  g_timeout_add(300, report, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  gdk_set_allowed_backends("x11");
  g_set_prgname("hitname-testapp4");
  GtkApplication* application = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
  g_signal_connect(application, "activate", G_CALLBACK(activate), nullptr);
  const int status = g_application_run(G_APPLICATION(application), argc, argv);
  g_object_unref(application);
  return status;
}
