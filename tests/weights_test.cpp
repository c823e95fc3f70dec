/*
 * Checks the evaluation weights from registry row to saved file. A value enters through
 * setWeightValue or loadWeightsFile, is clamped to its row's range and kept in gWeightValues, and
 * reaches gEvalWeights, the derived block, which applyWeights rebuilds. Both are process-wide, so
 * the fixture resets the weights around each test. The file tests write into a directory of their
 * own, load from it and compare stored values, the derived block and the exact message text.
 */
#include "core/weights.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_init.h"
#include "uci_driver.h"
#include "weight_testutil.h"

namespace {

// Independent transcription of the registry: name, default, min, max.
constexpr const char* kExpectedRegistry = R"(
Material.Pawn.Mg 100 0 1600
Material.Pawn.Eg 107 0 1600
Material.Knight.Mg 395 0 1600
Material.Knight.Eg 377 0 1600
Material.Bishop.Mg 405 0 1600
Material.Bishop.Eg 400 0 1600
Material.Rook.Mg 595 0 1600
Material.Rook.Eg 620 0 1600
Material.Queen.Mg 1225 0 2000
Material.Queen.Eg 1180 0 2000
Pst.PawnMgAdvance 3 -40 40
Pst.PawnEgAdvance 6 -40 40
Pst.KnightCenter 10 -40 40
Pst.KnightRim -12 -60 20
Pst.BishopCenter 6 -40 40
Pst.BishopDiagonal 2 -40 40
Pst.RookRank7 0 -40 60
Pst.RookFileCenter 4 -40 40
Pst.QueenCenter 3 -40 40
Pst.KingMgShelter 22 -40 80
Pst.KingMgCenter -12 -60 40
Pst.KingEgCenter 12 -40 60
Mobility.Knight 4 0 20
Mobility.Bishop 5 0 20
Mobility.Rook 2 0 20
Mobility.Queen 1 0 20
KingSafety.AttackUnits 100 0 400
KingSafety.Saturation 256 64 4096
KingSafety.PawnStorm -10 -80 0
KingSafety.ShieldMissing -22 -120 0
KingSafety.ShieldPawn 8 0 60
KingSafety.OpenFileNearKing -28 -160 0
KingSafety.SemiOpenNearKing -14 -160 0
KingSafety.TropismN 12 0 60
KingSafety.TropismB 10 0 60
KingSafety.TropismR 8 0 60
KingSafety.TropismQ 6 0 60
KingSafety.SafeCheck 18 0 80
KingSafety.UncastledMg -30 -200 0
KingSafety.KingRingAttack 6 0 40
Pawns.Doubled -12 -120 20
Pawns.Isolated -15 -120 20
Pawns.Backward -8 -120 20
Pawns.Connected 4 0 60
Pawns.PassedMg 100 -40 200
Pawns.PassedEg 100 -40 300
Pawns.Candidate 8 0 80
Pawns.DoubledVsKing -18 -120 20
Rooks.OpenFile 25 -40 160
Rooks.SemiOpenFile 12 -40 160
Rooks.OnSeventh 8 -40 120
Rooks.Connected 10 0 80
Rooks.Trapped -40 -200 0
Rooks.OpenFileVsKing 30 -40 200
Pieces.KnightOutpost 25 0 120
Pieces.BishopPair 30 0 120
Pieces.BadBishop -3 -20 0
Pieces.Fianchetto 12 0 80
Threats.AttackedByLower 20 0 120
Threats.Hanging 45 0 200
Threats.Pinned 15 0 120
Threats.Discovered 18 0 120
Space.PerSafeSquare 8 0 40
Initiative.Tempo 10 0 60
Initiative.Progress 12 0 80
Aggression.KingAttack 100 0 400
Aggression.PawnStorm 100 0 400
Aggression.Initiative 100 0 400
Aggression.SacrificeTolerance 100 0 400
Aggression.AvoidQueenTrade 100 0 400
Complexity.Weight 100 0 400
Drawish.OppositeBishops 60 0 200
Drawish.RookMinorVsRook 12 0 100
Drawish.RookVsMinor 20 0 100
Drawish.TwoKnights 8 0 100
Drawish.Insufficient 0 0 200
Endgame.KingActivity 100 0 400
Endgame.PassedKingProximity 100 0 400
Group.Material 100 0 400
Group.Pst 100 0 400
Group.Mobility 100 0 400
Group.KingSafety 100 0 400
Group.Pawns 100 0 400
Group.Rooks 100 0 400
Group.Pieces 100 0 400
Group.Threats 100 0 400
Group.Space 100 0 400
Group.Initiative 100 0 400
Group.Aggression 100 0 400
Group.Complexity 100 0 400
Group.Drawish 100 0 400
Group.Endgame 100 0 400
Misc.Contempt 0 -100 100
Misc.MoveNoise 0 0 400
Elo.KnowledgeFloor 25 0 100
)";

// A fresh directory under the system temp dir, removed with its contents.
class TempDir {
 public:
  // The process id and a random number together keep test programs running at the same time out of
  // each other's directories.
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("tobrak-weights-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    // The error_code form reports a failed removal instead of throwing, and an exception leaving a
    // destructor would end the program.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string file(const std::string& name, const std::string& content) const {
    const std::string p = (path_ / name).string();
    // The temporary stream is closed at the end of this statement, so the content is on file
    // before the path is returned. Binary mode keeps line ends such as "\r\n" as the test wrote
    // them.
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  // An empty name gives the directory itself with a trailing slash, which the failure tests use as
  // a path that is no regular file.
  std::string path(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

class WeightsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureTablesInitialised();
    resetWeights();
  }
  // Resetting here as well leaves the defaults to whatever test runs next in this process, even
  // one outside this fixture.
  void TearDown() override { resetWeights(); }
};

using EvalWords = std::array<std::int32_t, sizeof(EvalWeights) / sizeof(std::int32_t)>;

// A snapshot of the derived block as plain integers, so that tests can compare it without naming
// its fields. This relies on EvalWeights being trivially copyable and made of 32-bit integers
// only: the copy takes its full size, and the array has one word for each four bytes.
EvalWords evalWords() {
  EvalWords w;
  std::memcpy(w.data(), &gEvalWeights, sizeof(EvalWeights));
  return w;
}

// A final newline adds no empty last entry, so a listing of n terminated lines gives exactly n
// entries. A '\r' would stay at the end of its line.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

}  // namespace

// Row order is checked as well as content, since the tests below use fixed indices such as 13, 92
// and 94. Extraction stops at the end of the text or at a row it cannot parse, so a short or
// broken transcription shows in the count after the loop.
TEST_F(WeightsTest, RegistryRowsMatchTranscription) {
  std::istringstream in(kExpectedRegistry);
  std::string name;
  std::int32_t def = 0, lo = 0, hi = 0;
  int i = 0;
  std::set<std::string> names;
  while (in >> name >> def >> lo >> hi) {
    // Must come before the row is used as an index; a surplus row ends the test here instead of
    // reading past the registry.
    ASSERT_LT(i, kWeightCount);
    EXPECT_EQ(name, kWeightDefs[i].name) << "row " << i;
    EXPECT_EQ(def, kWeightDefs[i].defaultValue) << name;
    EXPECT_EQ(lo, kWeightDefs[i].minValue) << name;
    EXPECT_EQ(hi, kWeightDefs[i].maxValue) << name;
    EXPECT_LE(lo, def);
    EXPECT_LE(def, hi);
    names.insert(name);
    ++i;
  }
  EXPECT_EQ(i, kWeightCount);
  // A set drops repeats, so two rows with the same name would make it smaller than the registry.
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kWeightCount));
}

// A name that is not found reads as 0. The two names that must be found have defaults other than
// 0, so the results cannot be confused. The last name is 18 bytes long with a zero byte after
// "Mg": a lookup that compared C strings would stop there and wrongly return 100.
TEST_F(WeightsTest, LookupByName) {
  // Names as read from input: exact, whole, case-sensitive.
  const std::pair<std::string, int> read[] = {
      {"Material.Pawn.Mg", 100},
      {"Pst.KnightRim", -12},
      {"material.pawn.mg", 0},
      {"Material.Pawn.M", 0},
      {"Material.Pawn.Mg ", 0},
      {"No.Such", 0},
      {"", 0},
      {std::string("Material.Pawn.Mg\0x", 18), 0},
  };
  for (const auto& [name, value] : read) EXPECT_EQ(weightValueByInputName(name), value) << name;
  EXPECT_EQ(findWeightIndex(std::string("Elo.KnowledgeFloor")), 94);
  EXPECT_EQ(findWeightIndex(std::string("elo.knowledgefloor")), -1);
  EXPECT_EQ(WeightId("Elo.KnowledgeFloor").index, 94);
  // An index outside the registry reads as 0 too, so the -1 that findWeightIndex gives for a miss
  // can be passed on.
  EXPECT_EQ(weightValueAt(-1), 0);
  EXPECT_EQ(weightValueAt(kWeightCount), 0);

  setWeightValue(0, 150);
  EXPECT_EQ(weight_value(WeightId("Material.Pawn.Mg")), 150);
  EXPECT_EQ(weightValueAt(0), 150);
  // Values not yet filled read as the registry default.
  gWeightValues.clear();
  EXPECT_EQ(weight_value(WeightId("Material.Pawn.Mg")), 100);
  EXPECT_EQ(weightValueAt(94), 25);
  EXPECT_EQ(weightValueByInputName(std::string("Elo.KnowledgeFloor")), 25);
}

// A name the code spells out is written WeightId("..."), which the build checks;
// the run-time lookups take names read from input and refuse a literal.
template <typename Name>
concept ReadByInputName = requires(Name name) {
  // The concept holds only if both calls compile for the type.
  weightValueByInputName(name);
  findWeightIndex(name);
};
template <typename Name>
concept ReadByWeightValue = requires(Name name) {
  weight_value(name);
};
static_assert(ReadByInputName<std::string> && ReadByInputName<std::string_view> && ReadByInputName<const char*>);
// A string literal's type is a reference to an array, here 14 chars as for "Pst.KnightRim" with
// its terminator. The reference matters: a plain array parameter would turn into a pointer, which
// the lookups accept.
static_assert(!ReadByInputName<const char (&)[14]>);
static_assert(!ReadByWeightValue<std::string> && !ReadByWeightValue<std::string_view>);
static_assert(ReadByWeightValue<WeightId> && !ReadByWeightValue<const char (&)[14]>);

TEST_F(WeightsTest, SetWeightClamps) {
  setWeightValue(WeightId("KingSafety.Saturation").index, 64);
  EXPECT_EQ(weight_value(WeightId("KingSafety.Saturation")), 64);
  EXPECT_EQ(gEvalWeights.kingSaturation, 64);
  // Below the 32-bit range, so the parameter has to be wider than the stored value; the result is
  // the minimum, 64.
  setWeightValue(WeightId("KingSafety.Saturation").index, -5'000'000'000LL);
  EXPECT_EQ(weight_value(WeightId("KingSafety.Saturation")), 64);
  setWeightValue(WeightId("Misc.MoveNoise").index, 9999);
  EXPECT_EQ(weight_value(WeightId("Misc.MoveNoise")), 400);
  // An index on either side of the registry is ignored: nothing is stored and the vector keeps its
  // size.
  setWeightValue(-1, 5);
  setWeightValue(kWeightCount, 5);
  EXPECT_EQ(gWeightValues.size(), static_cast<std::size_t>(kWeightCount));
  // A value stored past the clamp still never makes the divisor zero.
  gWeightValues[WeightId("KingSafety.Saturation").index] = 0;
  applyWeights();
  EXPECT_EQ(gEvalWeights.kingSaturation, 1);
}

// Each weight but the knowledge floor (read by the Elo handicap) is bound to
// a field of the derived block: a nudge moves only fields to the new value.
TEST_F(WeightsTest, EveryWeightReachesTheDerivedBlock) {
  for (int i = 0; i < kWeightCount; ++i) {
    const WeightDef& def = kWeightDefs[i];
    // Each round starts from the defaults, so a difference between the two snapshots comes from
    // this one weight.
    resetWeights();
    const EvalWords before = evalWords();
    // The nudge has to stay in range, or the clamp would undo it and no field would change. A
    // default of 100 with maximum 1600 becomes 101; a default at its maximum would go down by one
    // instead.
    const std::int32_t v = def.defaultValue < def.maxValue ? def.defaultValue + 1 : def.defaultValue - 1;
    setWeightValue(i, v);
    const EvalWords after = evalWords();
    int changed = 0;
    for (std::size_t k = 0; k < after.size(); ++k) {
      if (after[k] == before[k]) continue;
      ++changed;
      // Fields take the weight's value as it is, without scaling. One weight may feed several
      // fields, so the check below asks for more than zero changes, not for exactly one.
      EXPECT_EQ(after[k], v) << def.name;
    }
    EXPECT_EQ(changed > 0, std::strcmp(def.name, "Elo.KnowledgeFloor") != 0) << def.name;
  }
  // The registry has material rows for five pieces, slots 0 to 4. Slot 5 has no weight and must
  // still be 0 after every weight has been set.
  EXPECT_EQ(gEvalWeights.materialMg[5], 0);
  EXPECT_EQ(gEvalWeights.materialEg[5], 0);
}

// applyWeights accepts percentages from 1 to 100 and turns others into 100. Zero counts as
// outside, so 0, -3 and 101 all become 100, while 1 and 40 stay.
TEST_F(WeightsTest, KnowledgePercentOnlyRepairedOutsideRange) {
  gEvalWeights.knowledgePct[3] = 40;
  gEvalWeights.knowledgePct[4] = 0;
  gEvalWeights.knowledgePct[5] = -3;
  gEvalWeights.knowledgePct[6] = 101;
  gEvalWeights.knowledgePct[7] = 1;
  applyWeights();
  EXPECT_EQ(gEvalWeights.knowledgePct[3], 40);
  EXPECT_EQ(gEvalWeights.knowledgePct[4], 100);
  EXPECT_EQ(gEvalWeights.knowledgePct[5], 100);
  EXPECT_EQ(gEvalWeights.knowledgePct[6], 100);
  EXPECT_EQ(gEvalWeights.knowledgePct[7], 1);
  // applyWeights would keep the 40 and the 1, so full knowledge is put back for the tests that
  // follow.
  setFullKnowledge();
}

TEST_F(WeightsTest, ListingFormat) {
  // A value unlike the default of 0 shows that the listing prints the current value first and the
  // default separately.
  setWeightValue(WeightId("Misc.Contempt").index, -7);
  const std::vector<std::string> out = lines(formatWeights());
  ASSERT_EQ(out.size(), static_cast<std::size_t>(kWeightCount));
  EXPECT_EQ(out[0], "Material.Pawn.Mg = 100   # 0..1600, default 100");
  EXPECT_EQ(out[13], "Pst.KnightRim = -12   # -60..20, default -12");
  EXPECT_EQ(out[92], "Misc.Contempt = -7   # -100..100, default 0");
  // Searching backwards from position 0 can match only at the start of the line, so this is a
  // prefix test.
  for (int i = 0; i < kWeightCount; ++i)
    EXPECT_EQ(out[i].rfind(std::string(kWeightDefs[i].name) + " = ", 0), 0u) << out[i];
  // lines() gives the same result with or without a final newline, so the newline is checked on
  // the text itself.
  EXPECT_EQ(formatWeights().back(), '\n');
}

// Only blank, tab, CR and LF are stripped. Vertical tab and form feed stay, and so does byte 0xA0,
// which can be the last byte of a UTF-8 character and must not be cut off.
TEST_F(WeightsTest, Trim) {
  EXPECT_EQ(trim(" \t\r\n a b \t\r\n"), "a b");
  EXPECT_EQ(trim(" \t\r\n"), "");
  EXPECT_EQ(trim(""), "");
  EXPECT_EQ(trim("\v x \f"), "\v x \f");
  EXPECT_EQ(trim("\xA0x\xA0"), "\xA0x\xA0");
}

TEST_F(WeightsTest, LoadFileCases) {
  struct Case {
    const char* content;
    bool ok;
    const char* message;  // nullptr: left untouched
    // Weights to check after the load. One that the file does not set is listed with its default,
    // such as Rooks.OpenFile with 25, to show that a line had no effect.
    std::vector<WeightSetting> values;
  };
  // The value is the leading integer after the first '=': "32 = 40 junk" gives 32, "-5x" gives -5,
  // and "abc" or nothing gives 0. Saturation matters because 4294967297 would wrap to 1, but must
  // end at the maximum, 100. A line without '=' stops the load: values before it stay, later ones
  // are not read, and its number counts comments, blanks and section lines. Unknown names do not
  // fail the load. "applied" counts assignments, so a weight set to 5 and then 7 counts twice and
  // ends at 7.
  const std::vector<Case> cases = {
      {"Pst.KnightRim = -99\nMisc.MoveNoise = 9999\nMaterial.Pawn.Mg = abc\n",
       true,
       nullptr,
       {{"Pst.KnightRim", -60}, {"Misc.MoveNoise", 400}, {"Material.Pawn.Mg", 0}}},
      {"Space.PerSafeSquare=12 ; comment\n", true, nullptr, {{"Space.PerSafeSquare", 12}}},
      {"   Space.PerSafeSquare = 13 # x\n", true, nullptr, {{"Space.PerSafeSquare", 13}}},
      {"Rooks.OpenFile\t=\t30\n", true, nullptr, {{"Rooks.OpenFile", 30}}},
      {"Rooks.OpenFile = 31\r\nRooks.Connected = 11", true, nullptr, {{"Rooks.OpenFile", 31}, {"Rooks.Connected", 11}}},
      {"Rooks.OpenFile = 32 = 40 junk\n", true, nullptr, {{"Rooks.OpenFile", 32}}},
      {";Rooks.OpenFile = 1\n#Rooks.OpenFile = 2\n[Rooks.OpenFile = 3]\n", true, nullptr, {{"Rooks.OpenFile", 25}}},
      // Out of the int range: saturated first, then clamped.
      {"Misc.Contempt = 99999999999999999999\n", true, nullptr, {{"Misc.Contempt", 100}}},
      {"Misc.Contempt = -2147483649\n", true, nullptr, {{"Misc.Contempt", -100}}},
      {"Misc.Contempt = 4294967297\n", true, nullptr, {{"Misc.Contempt", 100}}},
      {"Misc.Contempt = -5x\nRooks.Trapped =\n", true, nullptr, {{"Misc.Contempt", -5}, {"Rooks.Trapped", 0}}},
      {"Space.PerSafeSquare = 9\n# c\n\n[style.fire]\nSpace.PerSafeSquare 12\nRooks.OpenFile = 1\n",
       false,
       "line 5: expected 'name = value'",
       {{"Space.PerSafeSquare", 9}, {"Rooks.OpenFile", 25}}},
      {"Space.PerSafeSquare = 9\n\nSpace.PerSafeSquare 12\n",
       false,
       "line 3: expected 'name = value'",
       {{"Space.PerSafeSquare", 9}}},
      {"Foo.Bar = 1\nSpace.PerSafeSquare = 9\n",
       true,
       "applied 1 weights, ignored unknown: Foo.Bar",
       {{"Space.PerSafeSquare", 9}}},
      {"Foo = 1\nSpace.PerSafeSquare = 5\nspace.persafesquare = 6\nSpace.PerSafeSquare = 7\nFoo = 2\n",
       true,
       "applied 2 weights, ignored unknown: Foo space.persafesquare Foo",
       {{"Space.PerSafeSquare", 7}}},
      {"", true, nullptr, {}},
      // As some editors save it: the byte-order mark is not part of the name.
      {"\xEF\xBB\xBFSpace.PerSafeSquare = 9\n", true, nullptr, {{"Space.PerSafeSquare", 9}}},
      {"\xEF\xBB\xBF# saved by an editor\nSpace.PerSafeSquare = 8\n", true, nullptr, {{"Space.PerSafeSquare", 8}}},
  };
  TempDir dir;
  int n = 0;
  for (const Case& c : cases) {
    resetWeights();
    const std::string path = dir.file("case" + std::to_string(n++) + ".txt", c.content);
    // A marker text, so that a load with nothing to report is seen to leave the caller's string
    // alone instead of clearing it.
    std::string message = "untouched";
    EXPECT_EQ(loadWeightsFile(path, &message), c.ok) << c.content;
    EXPECT_EQ(message, c.message ? c.message : "untouched") << c.content;
    for (const auto& [id, value] : c.values) EXPECT_EQ(weight_value(id), value) << c.content;
    // The derived block matches the stored values, after a bad line too.
    const EvalWords loaded = evalWords();
    // A rebuild from the stored values must change nothing; if it did, the load had left the block
    // behind gWeightValues.
    applyWeights();
    EXPECT_EQ(evalWords(), loaded) << c.content;
    // The message pointer may be null, and loading the same file over its own values gives the
    // same result.
    EXPECT_EQ(loadWeightsFile(path, nullptr), c.ok);
  }
  // Applied values reach the derived block at once.
  EXPECT_EQ(gEvalWeights.pst[3], weight_value(WeightId("Pst.KnightRim")));
}

TEST_F(WeightsTest, UnknownNamesNoticeListsWholeNamesWithinItsBound) {
  const std::string prefix = "applied 0 weights, ignored unknown:";
  // One byte and then 100 two-byte characters, 201 bytes in all. The odd start means that a cut at
  // an even length would split a character.
  const std::string utf8Long = "a" + [] {
    std::string s;
    for (int i = 0; i < 100; ++i) s += "\xC3\xA9";
    return s;
  }();
  // The listed names with their blanks take at most 4096 bytes.
  const std::string fits(4095, 'f'), tooLong(4096, 't');
  // Each name costs its length plus one blank. 4095 bytes and a blank make 4096 and fit; 4096 and
  // a blank do not. After " A", which takes 2 bytes, the 4095-byte name would bring the list to
  // 4098 and is left out.
  const std::pair<std::string, std::string> cases[] = {
      {"A=1\nB=2\nC=3\nD=4\nE=5\nF=6\nG=7\n", prefix + " A B C D E F G"},
      {std::string(200, 'x') + " = 1\n", prefix + " " + std::string(200, 'x')},
      {utf8Long + " = 1\n", prefix + " " + utf8Long},
      {fits + " = 1\n", prefix + " " + fits},
      {tooLong + " = 1\n", prefix + " ... and 1 more"},
      // File order: a short name after one left out is left out too.
      {"A = 1\n" + tooLong + " = 1\nB = 2\n", prefix + " A ... and 2 more"},
      {"A = 1\n" + fits + " = 1\n", prefix + " A ... and 1 more"},
  };
  TempDir dir;
  for (const auto& [content, notice] : cases) {
    std::string message;
    EXPECT_TRUE(loadWeightsFile(dir.file("unknown.txt", content), &message));
    EXPECT_EQ(message, notice) << content.substr(0, 40);
  }

  // Many names: as many as fit, in file order, and the count of the rest.
  constexpr int kNames = 100000;
  std::string many;
  for (int i = 0; i < kNames; ++i) many += "N" + std::to_string(i) + " = 1\n";
  // A known weight after all the unknown ones shows that lines are still applied once the list of
  // names is full.
  many += "Misc.Contempt = 3\n";
  std::string message;
  EXPECT_TRUE(loadWeightsFile(dir.file("many.txt", many), &message));
  EXPECT_EQ(weight_value(WeightId("Misc.Contempt")), 3);
  const std::string start = "applied 1 weights, ignored unknown:";
  ASSERT_TRUE(message.starts_with(start)) << message.substr(0, 80);
  const std::size_t more = message.find(" ... and ");
  ASSERT_NE(more, std::string::npos);
  const std::string listed = message.substr(start.size(), more - start.size());
  EXPECT_LE(listed.size(), 4096u);
  std::string expected;
  // Rebuilds the list by the same rule. N0 to N9 take 3 bytes each with the blank, N10 to N99 take
  // 4, together 390; 741 names of 5 bytes bring it to 4095, and the next would pass 4096. So 841
  // names are shown and 99159 are counted as the rest.
  int shown = 0;
  while (expected.size() + (" N" + std::to_string(shown)).size() <= 4096) expected += " N" + std::to_string(shown++);
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(message.substr(more), " ... and " + std::to_string(kNames - shown) + " more");
}

TEST_F(WeightsTest, LoadFileThatCannotBeOpened) {
  TempDir dir;
  // The second path is the directory itself. On Linux a directory can be opened for reading and
  // only the read fails, so a loader that checked nothing but the open would miss it.
  for (const std::string& path : {dir.path("missing.txt"), dir.path("")}) {
    std::string message;
    EXPECT_FALSE(loadWeightsFile(path, &message));
    EXPECT_EQ(message, "cannot open '" + path + "'");
  }
}

TEST_F(WeightsTest, SaveThenLoadRestoresEveryValue) {
  TempDir dir;
  std::vector<std::int32_t> chosen(kWeightCount);
  for (int i = 0; i < kWeightCount; ++i) {
    const WeightDef& d = kWeightDefs[i];
    // Both ends of a range pass the clamp unchanged. Index 0 gets 1600 and index 1 gets 0, unlike
    // their defaults 100 and 107, so a value lost on the way would show.
    chosen[i] = i % 2 ? d.minValue : d.maxValue;
    setWeightValue(i, chosen[i]);
  }
  const std::string path = dir.path("saved.txt");
  std::string message = "untouched";
  ASSERT_TRUE(saveWeightsFile(path, &message));
  EXPECT_EQ(message, "untouched");

  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  const std::vector<std::string> saved = lines(text.str());
  ASSERT_EQ(saved.size(), 96u);
  EXPECT_EQ(saved[0], "# Tobrak weights file - generated 95 parameters");
  // After the header and its newline the file is the listing byte for byte. Its range notes start
  // with '#', which the loader skips.
  EXPECT_EQ(text.str().substr(saved[0].size() + 1), formatWeights());

  // Without this reset the comparison below would pass even if the load did nothing.
  resetWeights();
  ASSERT_TRUE(loadWeightsFile(path, &message));
  EXPECT_EQ(message, "untouched");
  EXPECT_EQ(gWeightValues, chosen);
}

TEST_F(WeightsTest, SaveThatFailsPartWayKeepsTheOldFile) {
  TempDir dir;
  const std::string path = dir.file("w.txt", "Misc.Contempt = 7\n");
  // The listing has 95 lines and is far longer than 1024 bytes, so the write breaks off part way
  // and the save must return false.
  EXPECT_EQ(uci_test::runWithFileSizeLimit(1024, [&] { return saveWeightsFile(path); }), 1);
  EXPECT_EQ(uci_test::readFileBytes(path), "Misc.Contempt = 7\n");
  // Nothing else may remain in the directory, so a save that writes to a second file first has to
  // remove it on failure.
  EXPECT_EQ(uci_test::directoryNames(dir.path("")), std::vector<std::string>{"w.txt"});
}

TEST_F(WeightsTest, SaveReportsWriteFailures) {
  TempDir dir;
  for (const std::string& path : {std::string("/dev/full"), dir.path("no/such/dir/w.txt"), dir.path("")}) {
    // This device can be opened, but every write to it fails for lack of space, which tests errors
    // that come after the open. Systems without it skip the case.
    if (path == "/dev/full" && !std::filesystem::exists(path)) continue;
    std::string message;
    EXPECT_FALSE(saveWeightsFile(path, &message)) << path;
    EXPECT_EQ(message, "cannot write '" + path + "'");
    EXPECT_FALSE(saveWeightsFile(path, nullptr));
  }
}
