/*
 * Checks how cursor pictures are saved during a recording: each distinct picture becomes one PNG
 * in the cursors folder and one entry in cursors.json beside it. save_cursor_image works on a
 * CursorStore, which remembers the ids by picture hash and the entries in order, so a picture seen
 * again gets its first id back. The tests compare the written files with exact text and pixels,
 * then cover two threads saving at once, failed writes followed by another try, and ids that
 * cannot be file names.
 */
#include "cw/recording/cursor_files.hpp"

#include <png.h>

#include <gtest/gtest.h>

#include <barrier>
#include <thread>

#include "cw/core/files.hpp"
#include "cw/testing/files.hpp"

namespace cw::recording {
namespace {

using cw::testing::TempFolder;

// A w x h picture whose pixels depend on `seed`.
CursorImage picture(std::uint32_t w, std::uint32_t h, int seed, double hot_x = 0, double hot_y = 0) {
  CursorImage image;
  image.width = w;
  image.height = h;
  image.hot_x = hot_x;
  image.hot_y = hot_y;
  for (std::uint32_t i = 0; i < w * h; ++i) {
    // Alpha runs from 249 to 255 and the colours vary too, so a reader or writer that swapped
    // channels or altered colour by alpha would not give the same bytes back.
    image.rgba.insert(image.rgba.end(),
                      {static_cast<std::uint8_t>(i * 3 + seed), static_cast<std::uint8_t>(seed),
                       static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i % 7)});
  }
  return image;
}

std::string text_of(const std::filesystem::path& path) {
  auto text = cw::read_file(path);
  return text ? *text : "(unreadable)";
}

std::size_t files_in(const std::filesystem::path& folder) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

struct Store {
  // Declared before the store, whose constructor needs its path; it therefore also outlives the
  // store.
  TempFolder dir;
  CursorStore store;
  explicit Store(double scale) : store(dir.path(), scale) {
    std::filesystem::create_directory(dir / "cursors");
  }
};

TEST(CursorFiles, HashAndCustomIds) {
  CursorImage bytes;
  // With no bytes to mix in, the hash is still at its start value.
  EXPECT_EQ(cursor_image_hash(bytes), 0xcbf29ce484222325u);  // the offset basis
  bytes.rgba = {'f', 'o', 'o', 'b', 'a', 'r'};
  EXPECT_EQ(cursor_image_hash(bytes), 0x85944171f73967e8u);
  // The size and the hot spot do not count.
  CursorImage other = bytes;
  other.width = 9;
  other.hot_x = 4;
  EXPECT_EQ(cursor_image_hash(other), cursor_image_hash(bytes));
  // The id has 16 hex digits with leading zeros, so its length does not depend on the hash.
  EXPECT_EQ(custom_cursor_id(0xff), "custom-00000000000000ff");
  EXPECT_EQ(custom_cursor_id(0x85944171f73967e8u), "custom-85944171f73967e8");
}

TEST(CursorFiles, ThePicturesAndTheListAsWritten) {
  Store s(1.0);
  const CursorImage arrow = picture(32, 32, 1);
  auto first = save_cursor_image(s.store, "arrow", true, arrow, cursor_image_hash(arrow));
  ASSERT_TRUE(first) << first.error().to_string();
  EXPECT_EQ(*first, "arrow");
  EXPECT_EQ(
      text_of(s.dir / "cursors.json"),
      "[\n"
      R"({"id":"arrow","hotSpot":{"x":0,"y":0},"standardSize":{"width":32,"height":32},"systemCursor":true})"
      "\n]");

  // The same pixels under another id: nothing new, the first id comes back.
  auto again = save_cursor_image(s.store, "custom-1", false, arrow, cursor_image_hash(arrow));
  // The hash decides, not the id asked for: the caller must use the id returned, as no custom-1
  // file exists.
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, "arrow");
  EXPECT_EQ(files_in(s.dir / "cursors"), 1u);
  EXPECT_EQ(s.store.cursors.size(), 1u);

  const CursorImage hand = picture(11, 5, 2, 3, 4);
  const std::string id = custom_cursor_id(cursor_image_hash(hand));
  auto second = save_cursor_image(s.store, id, false, hand, cursor_image_hash(hand));
  ASSERT_TRUE(second);
  EXPECT_EQ(
      text_of(s.dir / "cursors.json"),
      "[\n"
      R"({"id":"arrow","hotSpot":{"x":0,"y":0},"standardSize":{"width":32,"height":32},"systemCursor":true})"
      ",\n"
      R"({"id":")" +
          id +
          R"(","hotSpot":{"x":3,"y":4},"standardSize":{"width":11,"height":5},"systemCursor":false})"
          "\n]");

  // Each PNG holds only IHDR, IDAT and IEND, and libpng reads back the very pixels.
  for (const auto& [name, image] : {std::pair{std::string("arrow"), arrow}, std::pair{id, hand}}) {
    auto png = cw::read_file(s.dir / "cursors" / (name + ".png"));
    ASSERT_TRUE(png);
    std::vector<std::string> chunks;
    // Starts after the 8-byte PNG signature. Each chunk is a 4-byte big-endian length, a 4-byte
    // type, the data and a 4-byte checksum, so the next one is 12 + length further on. Neighbours
    // of the same type count once, since the pixel data may be split over several IDAT chunks.
    for (std::size_t at = 8; at + 12 <= png->size();) {
      const auto* p = reinterpret_cast<const unsigned char*>(png->data() + at);
      const std::size_t length =
          std::size_t{p[0]} << 24 | std::size_t{p[1]} << 16 | std::size_t{p[2]} << 8 | p[3];
      std::string type = png->substr(at + 4, 4);
      if (chunks.empty() || chunks.back() != type) chunks.push_back(type);
      at += 12 + length;
    }
    EXPECT_EQ(chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"})) << name;
    png_image read{};
    read.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&read, png->data(), png->size()));
    read.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(read));
    ASSERT_TRUE(png_image_finish_read(&read, nullptr, pixels.data(), 0, nullptr));
    EXPECT_EQ(read.width, image.width);
    EXPECT_EQ(pixels, image.rgba) << name;
  }

  // The list reads back as saved.
  auto list = project::read_cursors_json(s.dir.path());
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, s.store.cursors);
}

TEST(CursorFiles, StandardUnitsDivideByTheScale) {
  // Pixels become standard units by division: 11 / 1.25 = 8.8 and 20 / 1.25 = 16, and the hot spot
  // 5, 10 becomes 4, 8. The values are not rounded to whole units.
  Store s(1.25);
  const CursorImage image = picture(11, 20, 3, 5, 10);
  ASSERT_TRUE(save_cursor_image(s.store, "iBeam", true, image, cursor_image_hash(image)));
  EXPECT_EQ(
      text_of(s.dir / "cursors.json"),
      "[\n"
      R"({"id":"iBeam","hotSpot":{"x":4,"y":8},"standardSize":{"width":8.8,"height":16},"systemCursor":true})"
      "\n]");
  Store third(1.5);
  const CursorImage big = picture(48, 48, 4, 5, 5);
  ASSERT_TRUE(save_cursor_image(third.store, "arrow", true, big, cursor_image_hash(big)));
  EXPECT_EQ(third.store.cursors[0].hot_spot, (project::Point{5 / 1.5, 5 / 1.5}));
  EXPECT_NE(text_of(third.dir / "cursors.json")
                .find(R"("hotSpot":{"x":3.3333333333333335,"y":3.3333333333333335})"),
            std::string::npos);
}

TEST(CursorFiles, UnknownKeysSurviveAReadAndAWrite) {
  TempFolder dir;
  const std::string text =
      "[\n"
      R"({"id":"arrow","hotSpot":{"x":1,"y":2},"standardSize":{"width":3,"height":4},"systemCursor":true,"tint":"red","more":{"b":[1.5],"a":null}})"
      "\n]";
  ASSERT_TRUE(write_file_atomic(dir / "cursors.json", text));
  auto list = project::read_cursors_json(dir.path());
  ASSERT_TRUE(list);
  ASSERT_TRUE(write_cursors_json(dir.path(), *list));
  // Byte for byte the same, so keys this code does not know keep their order and nested values
  // through a read and a write.
  EXPECT_EQ(text_of(dir / "cursors.json"), text);
  // Written in the known order whatever order they were read in.
  const std::string shuffled =
      "[\n"
      R"({"x":0,"systemCursor":false,"standardSize":{"height":4,"width":3},"hotSpot":{"y":2,"x":1},"id":"a"})"
      "\n]";
  ASSERT_TRUE(write_file_atomic(dir / "cursors.json", shuffled));
  list = project::read_cursors_json(dir.path());
  ASSERT_TRUE(list);
  // Known keys come first in their fixed order, and the unknown x, read first, moves behind them.
  EXPECT_EQ(
      cursors_json_text(*list),
      "[\n"
      R"({"id":"a","hotSpot":{"x":1,"y":2},"standardSize":{"width":3,"height":4},"systemCursor":false,"x":0})"
      "\n]");
}

TEST(CursorFiles, TwoThreadsSavingOnePictureRegisterItOnce) {
  for (int round = 0; round < 20; ++round) {
    Store s(1.0);
    const CursorImage image = picture(16, 16, round);
    const std::uint64_t hash = cursor_image_hash(image);
    // Lets both threads go at the same moment, to make an overlap between looking up the hash and
    // registering it likely; the rounds repeat the chance with a new picture.
    std::barrier start(2);
    std::string ids[2];
    auto save = [&](int i) {
      start.arrive_and_wait();
      auto id = save_cursor_image(s.store, i == 0 ? "custom-a" : "custom-b", false, image, hash);
      // Each thread writes only its own slot, and the slots are read after the block has joined
      // both threads.
      ids[i] = id ? *id : id.error().to_string();
    };
    {
      std::jthread a(save, 0);
      std::jthread b(save, 1);
    }
    // Either thread may win, but the loser must come back with the winner's id and leave no second
    // file or entry.
    EXPECT_EQ(ids[0], ids[1]);
    EXPECT_TRUE(ids[0] == "custom-a" || ids[0] == "custom-b") << ids[0];
    EXPECT_EQ(files_in(s.dir / "cursors"), 1u);
    ASSERT_EQ(s.store.cursors.size(), 1u);
    EXPECT_EQ(s.store.cursors[0].id, ids[0]);
  }
}

TEST(CursorFiles, AFailedSaveIsTriedAgainAtTheNextSight) {
  Store s(1.0);
  const CursorImage image = picture(8, 8, 5);
  const std::uint64_t hash = cursor_image_hash(image);
  const std::string id = custom_cursor_id(hash);

  // A damaged picture does not encode.
  CursorImage damaged = image;
  damaged.rgba.pop_back();
  // The bytes no longer match 8 × 8 × 4, yet the hash passed is the whole picture's. If a failed
  // save registered that hash, the good picture would later be taken for a known one and never
  // written.
  auto encode = save_cursor_image(s.store, id, false, damaged, hash);
  ASSERT_FALSE(encode);
  EXPECT_EQ(encode.error().to_string(), "capture: cursor " + id + ": png encode failed");

  // Something in the way of the PNG.
  const auto png = s.dir / "cursors" / (id + ".png");
  // A folder that is not empty stands where the PNG should go, so the file cannot be put in place.
  std::filesystem::create_directories(png / "x");
  auto write = save_cursor_image(s.store, id, false, image, hash);
  ASSERT_FALSE(write);
  ASSERT_TRUE(write.error().is<RecordingError::Io>());
  EXPECT_EQ(write.error().get_if<RecordingError::Io>()->path, png);
  // The entry and the list come only after the PNG is written, so the list never names a picture
  // that is not there.
  EXPECT_TRUE(s.store.cursors.empty());
  EXPECT_FALSE(std::filesystem::exists(s.dir / "cursors.json"));

  // Out of the way: the same picture is saved now.
  std::filesystem::remove_all(png);
  auto saved = save_cursor_image(s.store, id, false, image, hash);
  ASSERT_TRUE(saved) << saved.error().to_string();
  EXPECT_EQ(*saved, id);
  EXPECT_TRUE(std::filesystem::is_regular_file(png));
  EXPECT_EQ(s.store.cursors.size(), 1u);
}

TEST(CursorFiles, AFailedListRewriteKeepsTheEntryForTheNext) {
  Store s(1.0);
  // Here the PNG can be written but the list cannot, as a folder has its name.
  std::filesystem::create_directories(s.dir / "cursors.json" / "x");
  const CursorImage one = picture(4, 4, 6);
  auto first = save_cursor_image(s.store, "arrow", true, one, cursor_image_hash(one));
  ASSERT_FALSE(first);
  ASSERT_TRUE(first.error().is<RecordingError::Io>());
  EXPECT_EQ(first.error().get_if<RecordingError::Io>()->path, s.dir / "cursors.json");
  std::filesystem::remove_all(s.dir / "cursors.json");
  const CursorImage two = picture(4, 4, 7);
  // The first entry stayed in the store although its save reported an error, and each save writes
  // the whole list, so this one brings both to disk in the order they were seen.
  ASSERT_TRUE(save_cursor_image(s.store, "iBeam", true, two, cursor_image_hash(two)));
  auto list = project::read_cursors_json(s.dir.path());
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].id, "arrow");
  EXPECT_EQ((*list)[1].id, "iBeam");
}

TEST(CursorFiles, IdsThatAreNoPlainFileNameAreRefused) {
  Store s(1.0);
  const CursorImage image = picture(4, 4, 8);
  // The id becomes a file name inside the cursors folder, so separators, the parent folder and the
  // empty name are refused, with that folder as the error's path.
  for (const char* id : {"../escape", "a/b", "", ".."}) {
    auto saved = save_cursor_image(s.store, id, false, image, cursor_image_hash(image));
    ASSERT_FALSE(saved) << id;
    ASSERT_TRUE(saved.error().is<RecordingError::Io>()) << id;
    EXPECT_EQ(saved.error().get_if<RecordingError::Io>()->path, s.dir / "cursors");
  }
  EXPECT_TRUE(s.store.ids_by_hash.empty());
  // Only the cursors folder itself is there: no escape.png next to it and no list.
  EXPECT_EQ(files_in(s.dir.path()), 1u);
}

}  // namespace
}  // namespace cw::recording
