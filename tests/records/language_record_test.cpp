#include "services/host/language_record.h"

#include <gtest/gtest.h>

#include "tests/records/fixture.h"

namespace kelmar::test {
namespace {

using test::Fixture;
using test::Vec;

TEST(LanguageRecord, FieldsAndRoundTrip) {
  Fixture f = Fixture::Patterned(kLanguageRecordSize);
  f.Str(0, "English").Str(22, "C:\\RA\\ENGLISH.RAL").Str(144, "C:\\RA\\TEXT\\");
  const LanguageRecord r = DecodeLanguageRecord(f.span());
  EXPECT_EQ(r.name, "English");
  EXPECT_EQ(r.ralPath, "C:\\RA\\ENGLISH.RAL");
  EXPECT_EQ(r.textPath, "C:\\RA\\TEXT\\");
  EXPECT_EQ(Vec(EncodeLanguageRecord(r)), f.bytes);
}

TEST(Ral, IndexWordsAndPositions) {
  EXPECT_EQ(RalTextStart(300), 300u);
  EXPECT_EQ(RalTextStart(1000), 998u);
  EXPECT_EQ(RalTextStart(255), 256u);
  EXPECT_EQ(RalTextStart(256), 256u);
  // Every position a 16-bit index word can name has a word that names it.
  for (std::uint32_t p = 1; p <= 65281; ++p) {
    const auto w = RalIndexWord(p);
    ASSERT_TRUE(w.has_value()) << p;
    ASSERT_EQ(RalTextStart(*w), p) << p;
  }
  EXPECT_FALSE(RalIndexWord(0).has_value());
  EXPECT_FALSE(RalIndexWord(65282).has_value());
}

// A file of 3 texts written by hand: header of 4 words, then the texts.
std::vector<std::uint8_t> HandMadeRal() {
  // Texts start at 8 ("Sunday" plus two zeros), 17 (three 255 bytes), 21 (the last).
  std::vector<std::uint8_t> f = {3, 0, 7, 0, 16, 0, 20, 0};
  for (char c : std::string("Sunday")) f.push_back(static_cast<std::uint8_t>(c));
  f.insert(f.end(), {0, 0, 0});  // two trailing zeros stored with the text, one separator
  f.insert(f.end(), {255, 255, 255, 0});
  for (char c : std::string("Last text `f12:up to the end")) f.push_back(static_cast<std::uint8_t>(c));
  return f;
}

TEST(Ral, ReadsTextsAsStored) {
  const auto f = HandMadeRal();
  EXPECT_EQ(RalCount(f), 3);
  EXPECT_EQ(RalText(f, 1), "Sunday");
  EXPECT_EQ(RalText(f, 2), "");
  EXPECT_EQ(RalText(f, 3), "Last text `f12:up to the end");
  EXPECT_EQ(RalText(f, 0), "");
  EXPECT_EQ(RalText(f, 4), "");
  // An index that points outside the file gives an empty text.
  auto broken = f;
  broken[6] = 0xF0;
  broken[7] = 0x10;
  EXPECT_EQ(RalText(broken, 3), "");
  EXPECT_EQ(RalCount(std::vector<std::uint8_t>{5}), 0);
}

TEST(Ral, BuiltFilesReadBack) {
  std::vector<std::string> texts = {"Y Yes", "", std::string(300, 'x'), "ON "};
  for (int i = 0; i < 400; ++i) texts.push_back("Text number " + std::to_string(i));
  const auto file = BuildRal(texts);
  ASSERT_TRUE(file.has_value());
  ASSERT_GT(file->size(), 256u * 8);  // index words cross several multiples of 256
  EXPECT_EQ(RalCount(*file), texts.size());
  EXPECT_EQ(RalText(*file, 1), "Y Yes");
  EXPECT_EQ(RalText(*file, 2), "");
  EXPECT_EQ(RalText(*file, 3), std::string(255, 'x'));
  EXPECT_EQ(RalText(*file, 4), "ON ");  // a trailing blank is part of the text
  for (std::size_t n = 5; n <= texts.size(); ++n) ASSERT_EQ(RalText(*file, n), texts[n - 1]) << n;

  // More text than 16-bit index words can reach.
  std::vector<std::string> huge(300, std::string(255, 'h'));
  EXPECT_FALSE(BuildRal(huge).has_value());
}

}  // namespace
}  // namespace kelmar::test
