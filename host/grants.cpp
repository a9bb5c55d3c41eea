// The grant tables, written out key by key so a review sees exactly what the page may call.
#include "host/grants.h"

#include <array>
#include <string_view>

namespace pelmora::host {
namespace {

using shell::Grant;
using shell::Json;
using shell::PermissionTable;
using shell::Scope;

struct Group {
  std::string_view plugin;
  std::initializer_list<std::string_view> commands;
};

// The shell core's default sets.
const std::array kCoreDefault = {
    Group{"app",
          {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
           "corvane_version", "version"}},
    Group{"event", {"emit", "emit_to", "listen", "unlisten"}},
    Group{"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    Group{"menu",
          {"append",
           "create_default",
           "get",
           "insert",
           "is_checked",
           "is_enabled",
           "items",
           "new",
           "popup",
           "prepend",
           "remove",
           "remove_at",
           "set_accelerator",
           "set_as_app_menu",
           "set_as_help_menu_for_nsapp",
           "set_as_window_menu",
           "set_as_windows_menu_for_nsapp",
           "set_checked",
           "set_enabled",
           "set_icon",
           "set_text",
           "text"}},
    Group{"path",
          {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
           "resolve_directory"}},
    Group{"resources", {"close"}},
    Group{"tray",
          {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
           "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
           "set_visible"}},
    Group{"webview",
          {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    Group{"window",
          {"available_monitors",
           "current_monitor",
           "cursor_position",
           "get_all_windows",
           "inner_position",
           "inner_size",
           "internal_toggle_maximize",
           "is_always_on_top",
           "is_closable",
           "is_decorated",
           "is_enabled",
           "is_focused",
           "is_fullscreen",
           "is_maximizable",
           "is_maximized",
           "is_minimizable",
           "is_minimized",
           "is_resizable",
           "is_visible",
           "monitor_from_point",
           "outer_position",
           "outer_size",
           "primary_monitor",
           "scale_factor",
           "theme",
           "title"}},
};

// File system: the read and test commands, plus write_file for the thumbnail cache.
const Group kFs = {"fs",
                   {"exists", "mkdir", "read_dir", "read_file", "read_text_file",
                    "read_text_file_lines", "read_text_file_lines_next", "write_file"}};
const Group kHttp = {
    "http", {"fetch", "fetch_cancel", "fetch_cancel_body", "fetch_read_body", "fetch_send"}};
// "batch" runs several statements in one transaction, so the page's multi-statement writes are
// all or nothing.
const Group kSql = {"sql", {"close", "load", "select", "execute", "batch"}};
// The protected token store.
const Group kSecret = {"secret", {"get_token", "set_token", "delete_token"}};

void grant(PermissionTable& table, const Group& group, const Scope& scope = {}) {
  for (std::string_view command : group.commands) {
    std::string key = "plugin:" + std::string(group.plugin) + "|" + std::string(command);
    table.allowed[key].push_back(Grant{{"main"}, scope});
  }
}

}  // namespace

PermissionTable mainWindowPermissions() {
  PermissionTable table;
  for (const Group& group : kCoreDefault) {
    grant(table, group);
  }
  grant(table, kFs);
  grant(table, kHttp, Scope{{Json{{"url", "https://*/*"}}, Json{{"url", "http://*/*"}}}, {}});
  grant(table, kSql);
  grant(table, kSecret);
  // The thumbnail cache's folder, and nothing else, for the file-system bridge; the bridge
  // resolves $APPDATA to the application data folder.
  table.pluginScopes["fs"] =
      Scope{{Json{{"path", "$APPDATA/thumbnails"}}, Json{{"path", "$APPDATA/thumbnails/**"}}}, {}};
  return table;
}

}  // namespace pelmora::host
