// The reader of the bot catalog (bots.txt).
#include <gtest/gtest.h>

#include <sstream>

#include "uci/catalog.h"
#include "uci_driver.h"

namespace {

// Feeds the text to the reader through a string stream, so "\r\n" and tabs arrive exactly as
// written and no file is needed.
std::vector<BotEntry> read(const std::string& text) {
  std::istringstream in(text);
  return readBotCatalog(in);
}

}  // namespace

TEST(UciCatalog, FieldsOfAFullLine) {
  // The line holds one word more than the five fields checked, and that word must not end up in
  // the tags.
  const std::vector<BotEntry> bots = read("v1200-fire 1200 fire \"Falke 1200\" attacking,initiative extra\r\n");
  ASSERT_EQ(bots.size(), 1u);
  EXPECT_EQ(bots[0].id, "v1200-fire");
  EXPECT_EQ(bots[0].elo, 1200);
  EXPECT_EQ(bots[0].style, "fire");
  EXPECT_EQ(bots[0].displayName, "Falke 1200");
  EXPECT_EQ(bots[0].tags, "attacking,initiative");
}

TEST(UciCatalog, LinesPassedOverAndKept) {
  const std::vector<BotEntry> bots = read(
      "\n"
      " \t # comment only\r\n"
      "two words\n"
      "id x1200 fire\n"
      "id + fire\n"
      "\tv700-stone\t-700\tstone   \n"  // tabs separate; a sign is part of the number
      "v800-fire 800 fire \"unterminated name\n"
      "v900-fire 900 fire tags-without-name\n"
      "v950-fire 99999999999 fire \"\"\n");  // too large: saturates; empty name becomes the id
  // Of nine lines, the first five yield no entry: empty, comment, two words, "x1200" not starting
  // with a number, "+" without digits. The count is asserted because the indexing below relies on
  // it.
  ASSERT_EQ(bots.size(), 4u);
  EXPECT_EQ(bots[0].id, "v700-stone");
  EXPECT_EQ(bots[0].elo, -700);
  EXPECT_EQ(bots[0].displayName, "v700-stone");
  EXPECT_EQ(bots[0].tags, "");
  // Without a closing quote the name runs to the end of the line.
  EXPECT_EQ(bots[1].displayName, "unterminated name");
  // An unquoted fourth word counts as tags, so the name falls back to the id.
  EXPECT_EQ(bots[2].displayName, "v900-fire");
  EXPECT_EQ(bots[2].tags, "tags-without-name");
  EXPECT_EQ(bots[3].elo, 2147483647);
  EXPECT_EQ(bots[3].displayName, "v950-fire");
}

TEST(UciCatalog, NumberEndsInsideItsWordLikeAStreamRead) {
  // "1200fire" reads as Elo 1200 followed by the style "fire".
  const std::vector<BotEntry> bots = read("v1200-fire 1200fire \"Name\"\n");
  ASSERT_EQ(bots.size(), 1u);
  EXPECT_EQ(bots[0].elo, 1200);
  EXPECT_EQ(bots[0].style, "fire");
  EXPECT_EQ(bots[0].displayName, "Name");
}

TEST(UciCatalog, FileSavedWithAByteOrderMark) {
  uci_test::TempDir dir;
  // A hex escape takes in every hex digit after it, so the character following \xBF must not be
  // one; "v" here and "#" below end it.
  const std::string first = dir.write("first.txt", "\xEF\xBB\xBFv700-stone 700 stone \"Stein\"\nv800-fire 800 fire\n");
  std::vector<BotEntry> bots = readBotCatalogFile(first);
  ASSERT_EQ(bots.size(), 2u);
  EXPECT_EQ(bots[0].id, "v700-stone");
  EXPECT_EQ(bots[0].displayName, "Stein");

  const std::string comment = dir.write("comment.txt", "\xEF\xBB\xBF# bots\nv800-fire 800 fire\n");
  bots = readBotCatalogFile(comment);
  ASSERT_EQ(bots.size(), 1u);
  EXPECT_EQ(bots[0].id, "v800-fire");
}
