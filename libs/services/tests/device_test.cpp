// The device identifier: derived from the machine id, else kept in the data folder.
#include "cw/services/device.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "cw/core/files.hpp"
#include "cw/testing/files.hpp"

namespace cw::services {
namespace {

namespace fs = std::filesystem;

TEST(DeviceId, IsAKeyedDigestOfTheMachineIdNeverTheIdItself) {
  // HMAC-SHA256 of the application id keyed by the id's 16 bytes, worked out apart.
  EXPECT_EQ(device_id_from_machine_id("0123456789abcdef0123456789abcdef\n"),
            "746740dabb3f964ba506b070194e3533");
  EXPECT_EQ(device_id_from_machine_id("A1B2C3D4E5F60718293A4B5C6D7E8F90"),
            "f0c0b9ae77b77cbd94fa7768462d7ad1");
  for (const char* bad :
       {"", "uninitialized\n", "0123456789abcdef0123456789abcde", "00000000000000000000000000000000",
        "0123456789abcdef0123456789abcdeg", "0123456789abcdef0123456789abcdef\n\n"})
    EXPECT_EQ(device_id_from_machine_id(bad), std::nullopt) << bad;
}

TEST(DeviceId, WithoutAMachineIdARandomOneIsKeptPrivately) {
  cw::testing::TempFolder temp;
  ServiceSettings s;
  s.machine_id_file = temp / "machine-id";
  ASSERT_TRUE(write_file_atomic(s.machine_id_file, "0123456789abcdef0123456789abcdef\n"));
  const fs::path data = temp / "data" / "Clipwright";
  EXPECT_EQ(device_id(s, data), "746740dabb3f964ba506b070194e3533");
  EXPECT_FALSE(fs::exists(data));

  ASSERT_TRUE(write_file_atomic(s.machine_id_file, "uninitialized\n"));
  const auto first = device_id(s, data);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), 32u);
  EXPECT_EQ(device_id(s, data), first);
  struct stat st {};
  ASSERT_EQ(::stat((data / "device-id").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(*read_file(data / "device-id"), *first + "\n");

  // A file there that holds no id is replaced; without a folder there is none.
  ASSERT_TRUE(write_file_atomic(data / "device-id", "garbage"));
  const auto replaced = device_id(s, data);
  ASSERT_TRUE(replaced);
  EXPECT_NE(replaced, first);
  EXPECT_EQ(device_id(s, data), replaced);
  s.machine_id_file.clear();
  EXPECT_EQ(device_id(s, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace cw::services
