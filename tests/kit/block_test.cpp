// The storage block as the kernel walks it: marker, record order, VOC images, sample counts.
#include "block.h"

#include <gtest/gtest.h>

#include <cstring>

#include "datastorage.h"
#include "measure.h"

namespace {

using kittest::Record;
using kittest::walk;

// The low byte comes first: 0x1A 0x00 reads as 0x001A.
uint16_t le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// One instrument of the kit. The payload is the name with its NUL and the VOC image, and played is
// what remains after 34 more bytes: HiHat-O has 1902 - 8 - 34 = 1860.
struct Expected {
  const char* name;
  uint8_t key;
  uint16_t payload;
  uint16_t played;
};

// clang-format off
const Expected kKit[] = {
  {"HiHat-O", 46, 1902, 1860},    {"HiHat-C", 42, 1174, 1132},   {"Ride Bell", 53, 22700, 22656},
  {"Ride", 51, 26504, 26465},     {"Stick", 37, 650, 610},       {"Big Snare", 40, 5853, 5809},
  {"Snare", 38, 4351, 4311},      {"Hi Tom", 41, 7129, 7088},    {"Me Tom", 43, 8359, 8318},
  {"Lo Tom", 45, 10345, 10304},   {"Bass", 35, 1253, 1214},      {"Splash", 55, 44265, 44224},
  {"Cowbell", 56, 1334, 1292},    {"Shakers", 70, 2342, 2300},   {"Conga", 63, 932, 892},
  {"Tambo", 54, 2464, 2424},      {"Claps", 39, 2842, 2802},
};
// clang-format on

TEST(KitBlock, MarkerRecordsAndEndByteFillExactly160245Bytes) {
  ASSERT_EQ(datastorage_len, 160245u);
  EXPECT_EQ(std::memcmp(datastorage, "[KITDAT]", 9), 0);  // the marker and its NUL
  std::vector<Record> recs = walk(datastorage, datastorage_len);
  ASSERT_EQ(recs.size(), 20u);
  const Record& last = recs.back();
  const uint8_t* end = last.payload + last.length;
  // The last record stops one byte short of the block's 160245, and that byte is the 0 that ends
  // the walk.
  EXPECT_EQ(end - datastorage, 160244);
  EXPECT_EQ(*end, 0);
}

TEST(KitBlock, ProgramsComeFirstWithKeys012AndTheirSizes) {
  std::vector<Record> recs = walk(datastorage, datastorage_len);
  ASSERT_GE(recs.size(), 3u);
  const uint16_t sizes[] = {6026, 6722, 3008};
  for (uint8_t i = 0; i < 3; ++i) {
    EXPECT_EQ(recs[i].type, 1);
    EXPECT_EQ(recs[i].key, i);
    EXPECT_EQ(recs[i].length, sizes[i]);
  }
}

TEST(KitBlock, InstrumentsInTableOrderWithNamesKeysAndSampleCounts) {
  std::vector<Record> recs = walk(datastorage, datastorage_len);
  ASSERT_EQ(recs.size(), 20u);
  // The three programs fill records 0 to 2, so instrument i is record 3 + i.
  for (size_t i = 0; i < 17; ++i) {
    const Record& r = recs[3 + i];
    const Expected& e = kKit[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(r.type, 2);
    EXPECT_EQ(r.key, e.key);
    ASSERT_EQ(r.length, e.payload);
    size_t n = std::strlen(e.name);
    // Comparing the NUL as well keeps "Ride" from matching the start of "Ride Bell".
    EXPECT_EQ(std::memcmp(r.payload, e.name, n + 1), 0);
    EXPECT_LE(n, 9u);
    // What the kernel plays: the VOC length less 34.
    EXPECT_EQ(r.length - (n + 1) - 34, e.played);
  }
}

TEST(KitBlock, EveryVocImageHasTheExactHeaderBlockAndTerminator) {
  std::vector<Record> recs = walk(datastorage, datastorage_len);
  for (const Record& r : recs) {
    if (r.type != 2) continue;
    size_t n = std::strlen(reinterpret_cast<const char*>(r.payload));
    const uint8_t* voc = r.payload + n + 1;
    const size_t len = r.length - n - 1;
    SCOPED_TRACE(reinterpret_cast<const char*>(r.payload));
    EXPECT_EQ(std::memcmp(voc, "Creative Voice File\x1A", 20), 0);
    EXPECT_EQ(le16(voc + 20), 0x001A);
    EXPECT_EQ(le16(voc + 22), 0x010A);
    // The VOC header's check word is the complement of the version plus 0x1234: 0xFEF5 + 0x1234
    // gives 0x1129 in 16 bits.
    EXPECT_EQ(le16(voc + 24), 0x1129);
    EXPECT_EQ(voc[26], 1);  // sound data
    uint32_t block_len = voc[27] | voc[28] << 8 | voc[29] << 16;
    // The 31 bytes outside the count are the 26 of the header, the type, the 3 of the length and
    // the terminator. HiHat-O's image of 1894 bytes so has a block length of 1863.
    EXPECT_EQ(block_len, len - 31);  // time constant, packing, samples
    // The time constant is 256 - 1000000 / rate, which is 256 - 100 here.
    EXPECT_EQ(voc[30], 156);         // 10 000 samples per second
    EXPECT_EQ(voc[31], 0);           // unsigned 8-bit
    EXPECT_EQ(voc[len - 1], 0);      // terminator
  }
}

TEST(KitBlock, KeyMapOfTheWalkMatchesTheKitTable) {
  uint8_t midimap[128];
  // 255 marks a key without an instrument, since 0 is the index of the first one.
  std::memset(midimap, 255, sizeof midimap);
  uint8_t idx = 0;
  for (const Record& r : walk(datastorage, datastorage_len)) {
    // Only instruments take an index; the programs' keys 0 to 2 would otherwise enter the map and
    // shift it.
    if (r.type == 2 && r.key < 128) midimap[r.key] = idx++;
  }
  EXPECT_EQ(idx, 17);
  for (int key = 0; key < 128; ++key) {
    int want = 255;
    for (int i = 0; i < 17; ++i) {
      if (kKit[i].key == key) want = i;
    }
    EXPECT_EQ(midimap[key], want) << "key " << key;
  }
}

TEST(KitBlock, RecordWriterRefusesAPayloadTooLongForItsLengthField) {
  std::vector<uint8_t> block;
  EXPECT_THROW(kitgen::append_record(block, 2, 35, std::vector<uint8_t>(65536)),
               std::runtime_error);
  kitgen::append_record(block, 2, 35, std::vector<uint8_t>(65535, 7));
  // Type, key and the two length bytes stand before the 65535 bytes of payload.
  ASSERT_EQ(block.size(), 65539u);
  EXPECT_EQ(le16(block.data() + 2), 65535);
}

}  // namespace
