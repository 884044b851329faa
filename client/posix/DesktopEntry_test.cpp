// kelvo's launcher: the desktop entry that puts the window into the
// application grid (on desktops without a status-notifier host it is the
// only way in), and its icons.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

#include <string>

namespace veltrix::kelvo::client::posix {
namespace {

const std::string kFolder = KELVO_SOURCE_DIR;

TEST(DesktopEntry, OpensTheWindowFromTheApplicationGridWithItsIcon) {
  std::string path = kFolder + "/com.ambervale.Kelvo.desktop";
  GError* error = nullptr;
  GKeyFile* keys = g_key_file_new();
  ASSERT_TRUE(g_key_file_load_from_file(keys, path.c_str(), G_KEY_FILE_KEEP_TRANSLATIONS, &error))
      << (error ? error->message : path);
  g_key_file_free(keys);

  // The entry is refused when its program is not on the PATH: this build's kelvo.
  std::string search = std::string(KELVO_PROGRAM_DIR) + ":" + (g_getenv("PATH") ? g_getenv("PATH") : "");
  g_setenv("PATH", search.c_str(), TRUE);
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(path.c_str());
  ASSERT_NE(info, nullptr) << "not a valid application entry";
  GAppInfo* app = G_APP_INFO(info);
  EXPECT_TRUE(g_app_info_should_show(app));  // listed in the grid
  EXPECT_STREQ(g_app_info_get_commandline(app), "kelvo status");
  EXPECT_STREQ(g_desktop_app_info_get_string(info, "Type"), "Application");
  EXPECT_FALSE(g_desktop_app_info_get_boolean(info, "Terminal"));
  const gchar* const* actions = g_desktop_app_info_list_actions(info);
  ASSERT_NE(actions, nullptr);
  EXPECT_STREQ(actions[0], "statistics");
  EXPECT_STREQ(actions[1], "configuration");

  GIcon* icon = g_app_info_get_icon(app);
  ASSERT_NE(icon, nullptr);
  ASSERT_TRUE(G_IS_THEMED_ICON(icon));
  std::string name = g_themed_icon_get_names(G_THEMED_ICON(icon))[0];
  EXPECT_EQ(name, "com.ambervale.Kelvo");
  // each shipped icon is an SVG the desktop can draw
  for (const std::string& file : {name + ".svg", name + "-symbolic.svg"}) {
    GdkPixbuf* picture = gdk_pixbuf_new_from_file_at_size((kFolder + "/icons/" + file).c_str(), 64, 64, &error);
    ASSERT_NE(picture, nullptr) << file << ": " << (error ? error->message : "");
    EXPECT_EQ(gdk_pixbuf_get_width(picture), 64);
    g_object_unref(picture);
  }
  g_object_unref(info);
}

}  // namespace
}  // namespace veltrix::kelvo::client::posix
