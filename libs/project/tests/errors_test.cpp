#include "cw/project/errors.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace cw::project {
namespace {

struct Shown {
  ProjectError error;
  std::string display;
  std::string debug;
};

TEST(ProjectError, DisplaysEveryCaseAsWorded) {
  const std::vector<Shown> cases = {
      {io_error("/work/Demo.clipwright/project.json", ENOENT),
       "I/O error at /work/Demo.clipwright/project.json: No such file or directory (os error 2)",
       "Io { path: \"/work/Demo.clipwright/project.json\", source: Os { code: 2, kind: NotFound, message: "
       "\"No "
       "such file or directory\" } }"},
      {io_error("/work/Demo.clipwright/project.tmp", EACCES),
       "I/O error at /work/Demo.clipwright/project.tmp: Permission denied (os error 13)",
       "Io { path: \"/work/Demo.clipwright/project.tmp\", source: Os { code: 13, kind: PermissionDenied, "
       "message: \"Permission denied\" } }"},
      {io_error_message("/presets/Bold", "empty preset name", EINVAL),
       "I/O error at /presets/Bold: empty preset name",
       "Io { path: \"/presets/Bold\", source: Custom { kind: InvalidInput, error: \"empty preset name\" } }"},
      {io_error_message("/presets/Bold", "a preset with this name already exists", EEXIST),
       "I/O error at /presets/Bold: a preset with this name already exists",
       "Io { path: \"/presets/Bold\", source: Custom { kind: AlreadyExists, error: \"a preset with this name "
       "already exists\" } }"},
      {json_error("/work/Demo.clipwright/project.json", json::Error{"EOF while parsing an object", 3, 7}),
       "JSON error in /work/Demo.clipwright/project.json: EOF while parsing an object at line 3 column 7",
       "Json { path: \"/work/Demo.clipwright/project.json\", source: Error(\"EOF while parsing an object\", "
       "line: 3, column: 7) }"},
      {json_error("/t/transcripts/mic.json", json::Error{"missing field `words`", 0, 0}),
       "JSON error in /t/transcripts/mic.json: missing field `words`",
       "Json { path: \"/t/transcripts/mic.json\", source: Error(\"missing field `words`\", line: 0, column: "
       "0) }"},
      {ProjectError::NotAPackage{"/home/ann/Rec.clipwright"},
       "not a project package: /home/ann/Rec.clipwright", "NotAPackage(\"/home/ann/Rec.clipwright\")"},
      {ProjectError::UnsupportedVersion{"5.0.0"}, "unsupported project version 5.0.0",
       "UnsupportedVersion(\"5.0.0\")"},
      {ProjectError::SuperJson{"invalid type: null, expected struct Project"},
       "superjson: invalid type: null, expected struct Project",
       "SuperJson(\"invalid type: null, expected struct Project\")"},
      {ProjectError::Cancelled{}, "cancelled", "Cancelled"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_string(c.error), c.display);
    EXPECT_EQ(debug_string(c.error), c.debug);
  }
}

TEST(ProjectError, ShowsPathsWithIllFormedUtf8Replaced) {
  struct Case {
    std::string path;
    std::string display;
    std::string debug;
  };
  const std::vector<Case> cases = {
      {"/p/a\xFF"
       "b",
       "not a project package: /p/a\xEF\xBF\xBD"
       "b",
       "NotAPackage(\"/p/a\\xFFb\")"},
      // A character cut short is one fault, not one per byte.
      {"/p/\xE2\x88", "not a project package: /p/\xEF\xBF\xBD", "NotAPackage(\"/p/\\xE2\\x88\")"},
      {"/p/\xE2\x88x", "not a project package: /p/\xEF\xBF\xBDx", "NotAPackage(\"/p/\\xE2\\x88x\")"},
      // Encoded surrogates and overlong forms are not UTF-8.
      {"/p/\xED\xA0\x80", "not a project package: /p/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
       "NotAPackage(\"/p/\\xED\\xA0\\x80\")"},
      {"/p/\xC0\xAF", "not a project package: /p/\xEF\xBF\xBD\xEF\xBF\xBD", "NotAPackage(\"/p/\\xC0\\xAF\")"},
      {"/p/Caf\xC3\xA9 \xF0\x9F\x8E\xAC", "not a project package: /p/Caf\xC3\xA9 \xF0\x9F\x8E\xAC",
       "NotAPackage(\"/p/Caf\xC3\xA9 \xF0\x9F\x8E\xAC\")"},
      {"/p/say \"hi\"\\\n", "not a project package: /p/say \"hi\"\\\n",
       "NotAPackage(\"/p/say \\\"hi\\\"\\\\\\n\")"},
  };
  for (const auto& c : cases) {
    const ProjectError e = ProjectError::NotAPackage{c.path};
    EXPECT_EQ(to_string(e), c.display);
    EXPECT_EQ(debug_string(e), c.debug);
  }
}

TEST(ProjectError, TakesTheCauseOfARealFileFailure) {
  const std::filesystem::path missing =
      std::filesystem::temp_directory_path() / "cw-errors-test-missing" / "x";
  std::error_code ec;
  EXPECT_EQ(std::filesystem::file_size(missing, ec), static_cast<std::uintmax_t>(-1));
  ASSERT_TRUE(ec);
  const ProjectError e = io_error(missing, ec);
  EXPECT_EQ(e, io_error(missing, ENOENT));
  EXPECT_EQ(to_string(e), "I/O error at " + missing.string() + ": No such file or directory (os error 2)");
}

TEST(ProjectError, IsAPlainValue) {
  ProjectResult<int> r = std::unexpected(ProjectError::UnsupportedVersion{"2.1.0"});
  ASSERT_FALSE(r.has_value());
  const ProjectError copy = r.error();
  EXPECT_EQ(copy, r.error());
  EXPECT_TRUE(copy.is<ProjectError::UnsupportedVersion>());
  ASSERT_NE(copy.get_if<ProjectError::UnsupportedVersion>(), nullptr);
  EXPECT_EQ(copy.get_if<ProjectError::UnsupportedVersion>()->version, "2.1.0");
  EXPECT_EQ(copy.get_if<ProjectError::Cancelled>(), nullptr);
  EXPECT_NE(copy, ProjectError(ProjectError::UnsupportedVersion{"2.1.1"}));
  EXPECT_NE(io_error("/a", ENOENT), io_error_message("/a", "No such file or directory"));
}

}  // namespace
}  // namespace cw::project
