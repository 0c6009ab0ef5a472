#include "cw/platform/folders.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "cw/testing/env.hpp"

namespace cw::platform {
namespace {

namespace fs = std::filesystem;
using cw::testing::ScopedEnv;

TEST(Folders, EnvironmentValuesCountOnlyWhenAbsolute) {
  struct Case {
    std::optional<std::string> home, config, data, cache;
    std::optional<fs::path> want_config, want_data, want_cache;
  };
  const Case cases[] = {
      {"/home/u", std::nullopt, std::nullopt, std::nullopt, "/home/u/.config", "/home/u/.local/share",
       "/home/u/.cache"},
      {"/home/u", "/cfg", "/dat", "/cch", "/cfg", "/dat", "/cch"},
      // Relative values would follow the working folder: the fallbacks hold.
      {"/home/u", "cfg", "dat", "", "/home/u/.config", "/home/u/.local/share", "/home/u/.cache"},
      // Settings need the environment; data and cache fall back to the password database.
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"home/u", "/cfg", std::nullopt, std::nullopt, "/cfg", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    ScopedEnv home("HOME", c.home), config("XDG_CONFIG_HOME", c.config), data("XDG_DATA_HOME", c.data),
        cache("XDG_CACHE_HOME", c.cache);
    SCOPED_TRACE(c.home.value_or("(no HOME)"));
    EXPECT_EQ(config_home(), c.want_config);
    if (c.want_data) {
      EXPECT_EQ(data_home(), c.want_data);
      EXPECT_EQ(cache_home(), c.want_cache);
    } else {
      // Without an absolute HOME the password database's folder is used, if any.
      if (auto from_db = home_folder()) {
        EXPECT_EQ(data_home(), *from_db / ".local/share");
      }
      EXPECT_FALSE(home_from_env());
    }
  }
}

TEST(Folders, DataDirsKeepAbsolutePartsInOrder) {
  {
    ScopedEnv dirs("XDG_DATA_DIRS", "/a:rel::/b/c");
    EXPECT_EQ(data_dirs(), (std::vector<fs::path>{"/a", "/b/c"}));
  }
  ScopedEnv none("XDG_DATA_DIRS", std::nullopt);
  EXPECT_EQ(data_dirs(), (std::vector<fs::path>{"/usr/local/share", "/usr/share"}));
}

}  // namespace
}  // namespace cw::platform
