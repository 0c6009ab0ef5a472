// Opening a library by name: a whole table, a missing entry, a missing library.
#include "cw/core/library_table.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace cw {
namespace {

TEST(LibraryTable, FillsEntriesAndNamesWhatIsMissing) {
  decltype(&::strlen) length = nullptr;
  // Starts out pointing at a working function, so the null check below shows that get cleared it
  // rather than left it alone.
  decltype(&::strlen) nothing = &::strlen;
  LibraryTable libc("libc.so.6");
  libc.get(length, "strlen");
  ASSERT_TRUE(libc.complete()) << libc.error();
  EXPECT_EQ(libc.error(), "");
  EXPECT_EQ(length("four"), 4u);
  libc.get(nothing, "cw_no_such_entry");
  // A second missing entry must not displace the first: missing() and error() go on naming
  // cw_no_such_entry.
  libc.get(length, "cw_no_such_entry_either");
  EXPECT_EQ(nothing, nullptr);
  EXPECT_FALSE(libc.complete());
  EXPECT_EQ(libc.missing(), "cw_no_such_entry");
  EXPECT_EQ(libc.error(), "libc.so.6: no cw_no_such_entry");

  LibraryTable gone("libcw-not-installed.so.9");
  // A library that failed to open also nulls its targets.
  gone.get(length, "strlen");
  EXPECT_FALSE(gone.opened());
  EXPECT_EQ(length, nullptr);
  EXPECT_NE(gone.error().find("libcw-not-installed.so.9"), std::string::npos) << gone.error();
}

}  // namespace
}  // namespace cw
