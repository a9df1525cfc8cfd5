// PR_RTF_COMPRESSED values: the published example decompresses, our own
// compression round-trips, and every damaged header or stream is refused
// with an error naming its field, never read or inflated past its bounds.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "pst/ndb/bytes.h"
#include "pst/ndb/format.h"
#include "pst/rtf/compressed_rtf.h"

namespace quillmere::pst::rtf {
namespace {

// Reads a two-digit byte every three characters, so each byte needs one separator after it; "2d 00
// " gives the bytes 0x2d and 0x00.
std::string Hex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 3) out.push_back(char(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

// Reads and writes the 32-bit header fields at byte offsets 0, 4, 8 and 12, which these tests use
// for COMPSIZE, RAWSIZE, COMPTYPE and CRC.
void SetField(std::string& value, size_t at, uint32_t v) { Put32(reinterpret_cast<uint8_t*>(value.data()) + at, v); }
uint32_t Field(const std::string& value, size_t at) { return Get32(reinterpret_cast<const uint8_t*>(value.data()) + at); }

// Recomputes the CRC over everything after the header, so a case fails on the damage it plants and
// not on the CRC.
void FixCrc(std::string& value) {
  const auto* contents = reinterpret_cast<const uint8_t*>(value.data()) + kCompressedRtfHeaderSize;
  SetField(value, 12, CompressedRtfCrc(contents, value.size() - kCompressedRtfHeaderSize));
}

// Appends numbered lines until there are at least n characters, then cuts to exactly n, so the end
// can fall mid-line.
std::string Letter(size_t n) {
  std::string rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Arial;}}\\pard\\plain\\f0\\fs20 ";
  for (size_t i = 0; rtf.size() < n; ++i) rtf += "Line " + std::to_string(i % 41) + " of the letter\\par\r\n";
  rtf.resize(n);
  return rtf;
}

// The fixed seed gives the same bytes on every run, and random bytes give the compressor little to
// reuse.
std::string RandomBytes(size_t n) {
  std::mt19937 random(7);
  std::string s(n, '\0');
  for (char& c : s) c = char(random());
  return s;
}

TEST(CompressedRtfTest, DecompressesThePublishedExample) {
  // MS-OXRTFCP 4.1: a short document compressed, with its CRC.
  const std::string value = Hex(
      "2d 00 00 00 2b 00 00 00 4c 5a 46 75 f1 c5 c7 a7 03 00 0a 00 72 63 70 67 31 32 35 42 32 0a f3 20 68 65 6c "
      "09 00 20 62 77 05 b0 6c 64 7d 0a 80 0f a0 ");
  EXPECT_EQ(DecompressRtf(value), "{\\rtf1\\ansi\\ansicpg1252\\pard hello world}\r\n");
}

TEST(CompressedRtfTest, BothFormsRoundTrip) {
  // Covers empty input, one character, a range of sizes, random bytes and one repeated character.
  const std::string cases[] = {"", "{", Letter(200), Letter(5000), Letter(70000), RandomBytes(9000),
                               std::string(10000, 'a')};
  for (const std::string& rtf : cases) {
    SCOPED_TRACE(rtf.size());
    const std::string compressed = CompressRtf(rtf);
    EXPECT_EQ(Field(compressed, 8), kCompTypeCompressed);
    // COMPSIZE counts the bytes after its own field, hence size minus 4.
    EXPECT_EQ(Field(compressed, 0), compressed.size() - 4);
    EXPECT_EQ(DecompressRtf(compressed), rtf);
    const std::string stored = StoreRtfUncompressed(rtf);
    // The uncompressed form is expected to carry a CRC of 0.
    EXPECT_EQ(Field(stored, 12), 0u);
    EXPECT_EQ(DecompressRtf(stored), rtf);
  }
  // A repetitive letter must compress to under a quarter of its size.
  EXPECT_LT(CompressRtf(Letter(70000)).size(), 70000u / 4);
  // Padding after COMPSIZE's end is not part of the value's contents.
  EXPECT_EQ(DecompressRtf(CompressRtf(Letter(300)) + std::string(7, '\xAA')), Letter(300));
}

TEST(CompressedRtfTest, RefusesDamagedValuesNamingTheField) {
  const std::string rtf = Letter(3000);
  const std::string good = CompressRtf(rtf);
  struct Case {
    const char* name;
    std::string value;
    const char* field;
  };
  std::vector<Case> cases;
  cases.push_back({"header cut short", good.substr(0, 15), "header"});
  // Cutting 9 bytes leaves the value shorter than COMPSIZE says.
  cases.push_back({"value cut inside its contents", good.substr(0, good.size() - 9), "COMPSIZE"});
  {
    std::string v = good;
    // Flipping one bit past the header changes the contents but not the stored CRC.
    v[40] = char(v[40] ^ 0x10);
    cases.push_back({"a flipped content byte", v, "CRC"});
  }
  {
    std::string v = good;
    SetField(v, 12, Field(v, 12) + 1);
    cases.push_back({"a wrong CRC", v, "CRC"});
  }
  {
    // Cut before the end marker, with COMPSIZE and CRC made to agree.
    std::string v = good.substr(0, good.size() - 20);
    // COMPSIZE is set to the new length minus its own 4 bytes.
    SetField(v, 0, uint32_t(v.size() - 4));
    FixCrc(v);
    cases.push_back({"contents without their end marker", v, "end marker"});
  }
  {
    std::string v = good;
    SetField(v, 4, uint32_t(rtf.size() - 1));
    cases.push_back({"RAWSIZE one smaller", v, "RAWSIZE"});
  }
  {
    std::string v = good;
    SetField(v, 4, 16);
    cases.push_back({"RAWSIZE far smaller", v, "RAWSIZE"});
  }
  {
    std::string v = good;
    SetField(v, 4, uint32_t(rtf.size() + 1));
    cases.push_back({"RAWSIZE one larger", v, "RAWSIZE"});
  }
  {
    std::string v = good;
    // A RAWSIZE near 4 GB must be refused, not used as an output size.
    SetField(v, 4, 0xFFFFFFF0u);
    cases.push_back({"RAWSIZE near 4 GB", v, "RAWSIZE"});
  }
  {
    std::string v = good;
    SetField(v, 8, 0x12345678);
    cases.push_back({"unknown COMPTYPE", v, "COMPTYPE"});
  }
  {
    std::string v = good;
    // A COMPSIZE of 11 would end the value at byte 15, inside the header.
    SetField(v, 0, 11);
    cases.push_back({"COMPSIZE inside the header", v, "COMPSIZE"});
  }
  {
    std::string v = StoreRtfUncompressed(rtf);
    SetField(v, 4, uint32_t(rtf.size() + 1));
    cases.push_back({"stored RTF with RAWSIZE past the contents", v, "RAWSIZE"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      DecompressRtf(c.value);
      // Getting here means DecompressRtf returned instead of throwing.
      ADD_FAILURE() << "accepted";
    } catch (const FormatError& e) {
      // The error text must name the damaged field, such as "RAWSIZE".
      EXPECT_NE(std::string(e.what()).find(c.field), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace quillmere::pst::rtf
