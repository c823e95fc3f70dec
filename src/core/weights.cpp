/*
 * Holds the current evaluation weights and turns them into the block of numbers the evaluation
 * reads. Text input flows one way: a line is trimmed and split, its name looked up in a sorted
 * index, its value clamped to the row's range and stored in gWeightValues, and applyWeights then
 * copies the values by name into gEvalWeights and rebuilds the tables that depend on them. Readers
 * fall back to the registry default while the vector is short, whereas writers fill it first.
 * Saving prints the same line format that loading accepts, so a written file can be read back.
 */
#include "core/weights.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "core/evaltables.h"
#include "core/fileio.h"
#include "core/see.h"
#include "core/textutil.h"

std::vector<std::int32_t> gWeightValues;
// Starts zeroed, so the knowledge percentages are 0 until the first applyWeights, which turns them
// into 100.
EvalWeights gEvalWeights{};

namespace {

// Compares the characters; == on the two pointers would compare addresses.
constexpr bool sameName(const char* a, const char* b) { return std::string_view(a) == std::string_view(b); }

// Every row named, once, with its default inside its range: a row left out
// of the list or pasted twice stops the build.
consteval bool registryIsSound() {
  // With fewer rows than kWeightCount the array's tail is zero-filled, which the null name
  // catches; too many rows already fail to compile at the array bound.
  for (int i = 0; i < kWeightCount; ++i) {
    const WeightDef& def = kWeightDefs[i];
    if (def.name == nullptr || def.minValue > def.defaultValue || def.defaultValue > def.maxValue) return false;
    for (int j = 0; j < i; ++j)
      if (sameName(kWeightDefs[j].name, def.name)) return false;
  }
  return true;
}
static_assert(registryIsSound());

// The row's default while gWeightValues does not reach it yet.
std::int32_t currentValue(int index) {
  // The index must not be negative: the cast makes -1 huge, so the size test fails and
  // kWeightDefs[-1] would be read. Callers check it or hold a WeightId.
  return static_cast<std::size_t>(index) < gWeightValues.size() ? gWeightValues[index]
                                                                : kWeightDefs[index].defaultValue;
}

}  // namespace

// Needs no range check, because a WeightId can only be built at compile time from a name found in
// the registry.
int weight_value(WeightId id) { return currentValue(id.index); }

int weightValueAt(int index) { return index >= 0 && index < kWeightCount ? currentValue(index) : 0; }

// An unknown name gives index -1, which weightValueAt turns into 0. That 0 looks the same as a
// weight whose value is 0, so a caller that must tell them apart uses findWeightIndex.
int weightValueByInputName(std::string_view name) { return weightValueAt(findWeightIndex(name)); }

int findWeightIndex(std::string_view name) {
  // Sorted by name once: a weights file may name a weight millions of times.
  using Entry = std::pair<std::string_view, int>;
  // Built on the first call and kept. The views point into the registry's string literals, which
  // live as long as the program.
  static const std::array<Entry, kWeightCount> byName = [] {
    std::array<Entry, kWeightCount> entries;
    for (int i = 0; i < kWeightCount; ++i) entries[i] = {kWeightDefs[i].name, i};
    // Pairs order by name first; names are unique, so the index never decides.
    std::sort(entries.begin(), entries.end());
    return entries;
  }();
  // Finds the first entry not below the name, which need not be a match: "Pawns.Double" lands on
  // "Pawns.Doubled", and the equality test below then yields -1.
  const auto it = std::lower_bound(byName.begin(), byName.end(), name,
                                   [](const Entry& entry, std::string_view key) { return entry.first < key; });
  return it != byName.end() && it->first == name ? it->second : -1;
}

std::int32_t clampWeight(int index, std::int64_t value) {
  const WeightDef& def = kWeightDefs[index];
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, def.minValue, def.maxValue));
}

namespace {

// Returns a view into the caller's characters, valid only while they stay unchanged. Text of
// blanks alone gives an empty view.
std::string_view trimView(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// The notice lists the unknown names whole, in file order, as long as they
// fit in a bound, and counts the rest: millions of names give one short line.
class UnknownNames {
 public:
  // seen_ rises on every call, listed_ only when a name is stored, so they stay equal until one
  // does not fit. Say two names are listed and the third is too long: seen_ is 3, listed_ 2, and a
  // short fourth name returns at the first test.
  void add(std::string_view name) {
    // Once a name is left out, so are all after it.
    if (seen_++ > listed_ || text_.size() + 1 + name.size() > kListedBytes) return;
    text_ += ' ';
    text_ += name;
    ++listed_;
  }
  bool empty() const { return seen_ == 0; }
  // text_ begins with a blank, hence none after the colon. Three applied, Foo and Bar listed and
  // two left out give "applied 3 weights, ignored unknown: Foo Bar ... and 2 more".
  std::string notice(int applied) const {
    std::string notice = "applied " + std::to_string(applied) + " weights, ignored unknown:" + text_;
    if (seen_ > listed_) notice += " ... and " + std::to_string(seen_ - listed_) + " more";
    return notice;
  }

 private:
  // Bytes of the listed names, each with its blank.
  static constexpr std::size_t kListedBytes = 4096;
  std::int64_t seen_ = 0;
  std::int64_t listed_ = 0;
  std::string text_;
};

// Start-up normally fills the values; a writer that runs earlier gets the
// defaults for the rest instead of writing past the end.
void ensureWeightValues() {
  // Starts at the present size, so values already stored keep their place and a full vector is
  // left alone.
  for (std::size_t i = gWeightValues.size(); i < static_cast<std::size_t>(kWeightCount); ++i)
    gWeightValues.push_back(kWeightDefs[i].defaultValue);
}

}  // namespace

void setWeightValue(int index, std::int64_t value) {
  if (index < 0 || index >= kWeightCount) return;
  // Must come before the store: the index is checked against the registry, not against the
  // vector's length.
  ensureWeightValues();
  gWeightValues[index] = clampWeight(index, value);
  applyWeights();
}

void resetWeights() {
  // Emptied first, since ensureWeightValues only appends missing rows and would keep the old
  // values.
  gWeightValues.clear();
  ensureWeightValues();
  applyWeights();
}

void setFullKnowledge() {
  // Needs no applyWeights afterwards, and a later one keeps the 100, as it replaces only
  // percentages outside 1..100.
  for (std::int32_t& pct : gEvalWeights.knowledgePct) pct = 100;
}

void applyWeights() {
  EvalWeights& e = gEvalWeights;
  // The parameter type makes each literal below a WeightId at compile time, so a misspelt name
  // stops the build.
  const auto w = [](WeightId id) { return currentValue(id.index); };

  static constexpr WeightId kMaterialMg[5] = {"Material.Pawn.Mg", "Material.Knight.Mg", "Material.Bishop.Mg",
                                              "Material.Rook.Mg", "Material.Queen.Mg"};
  static constexpr WeightId kMaterialEg[5] = {"Material.Pawn.Eg", "Material.Knight.Eg", "Material.Bishop.Eg",
                                              "Material.Rook.Eg", "Material.Queen.Eg"};
  // p is the PieceType, pawn 0 to queen 4. The king has no registry row, so its slot 5 is set by
  // hand after the loop.
  for (int p = 0; p < 5; ++p) {
    e.materialMg[p] = w(kMaterialMg[p]);
    e.materialEg[p] = w(kMaterialEg[p]);
    setSeePieceValue(p, e.materialMg[p]);
  }
  e.materialMg[5] = 0;
  e.materialEg[5] = 0;

  static constexpr WeightId kPst[12] = {"Pst.PawnMgAdvance", "Pst.PawnEgAdvance",  "Pst.KnightCenter",
                                        "Pst.KnightRim",     "Pst.BishopCenter",   "Pst.BishopDiagonal",
                                        "Pst.RookRank7",     "Pst.RookFileCenter", "Pst.QueenCenter",
                                        "Pst.KingMgShelter", "Pst.KingMgCenter",   "Pst.KingEgCenter"};
  for (int i = 0; i < 12; ++i) e.pst[i] = w(kPst[i]);

  // The position here is the index into groupPct. A WeightId has no default constructor, so a name
  // missing from the list stops the build.
  static constexpr WeightId kGroup[kWeightGroupCount] = {
      "Group.Material",   "Group.Pst",        "Group.Mobility", "Group.KingSafety", "Group.Pawns",
      "Group.Rooks",      "Group.Pieces",     "Group.Threats",  "Group.Space",      "Group.Initiative",
      "Group.Aggression", "Group.Complexity", "Group.Drawish",  "Group.Endgame"};
  for (int i = 0; i < kWeightGroupCount; ++i) e.groupPct[i] = w(kGroup[i]);

  e.tempo = w("Initiative.Tempo");
  e.contempt = w("Misc.Contempt");
  e.moveNoise = w("Misc.MoveNoise");

  // Knowledge percentages belong to the Elo handicap; only an unset or
  // invalid one is repaired here.
  for (std::int32_t& pct : e.knowledgePct)
    if (pct < 1 || pct > 100) pct = 100;

  e.mobility[0] = w("Mobility.Knight");
  e.mobility[1] = w("Mobility.Bishop");
  e.mobility[2] = w("Mobility.Rook");
  e.mobility[3] = w("Mobility.Queen");
  e.kingAttackUnits = w("KingSafety.AttackUnits");
  // The registry range starts at 64, so the 1 matters only for a value stored without clampWeight.
  e.kingSaturation = std::max(w("KingSafety.Saturation"), 1);
  e.kingPawnStorm = w("KingSafety.PawnStorm");
  e.kingShieldMissing = w("KingSafety.ShieldMissing");
  e.kingShieldPawn = w("KingSafety.ShieldPawn");
  e.kingOpenFile = w("KingSafety.OpenFileNearKing");
  e.kingSemiOpenFile = w("KingSafety.SemiOpenNearKing");
  e.tropism[0] = w("KingSafety.TropismN");
  e.tropism[1] = w("KingSafety.TropismB");
  e.tropism[2] = w("KingSafety.TropismR");
  e.tropism[3] = w("KingSafety.TropismQ");
  e.safeCheck = w("KingSafety.SafeCheck");
  e.uncastledMg = w("KingSafety.UncastledMg");
  e.kingRingAttack = w("KingSafety.KingRingAttack");

  e.pawnDoubled = w("Pawns.Doubled");
  e.pawnIsolated = w("Pawns.Isolated");
  e.pawnBackward = w("Pawns.Backward");
  e.pawnConnected = w("Pawns.Connected");
  e.passedMg = w("Pawns.PassedMg");
  e.passedEg = w("Pawns.PassedEg");
  e.pawnCandidate = w("Pawns.Candidate");
  e.doubledVsKing = w("Pawns.DoubledVsKing");

  e.rookOpenFile = w("Rooks.OpenFile");
  e.rookSemiOpenFile = w("Rooks.SemiOpenFile");
  e.rookOnSeventh = w("Rooks.OnSeventh");
  e.rookConnected = w("Rooks.Connected");
  e.rookTrapped = w("Rooks.Trapped");
  e.rookOpenFileVsKing = w("Rooks.OpenFileVsKing");

  e.knightOutpost = w("Pieces.KnightOutpost");
  e.bishopPair = w("Pieces.BishopPair");
  e.badBishop = w("Pieces.BadBishop");
  e.fianchetto = w("Pieces.Fianchetto");

  e.attackedByLower = w("Threats.AttackedByLower");
  e.hanging = w("Threats.Hanging");
  e.pinned = w("Threats.Pinned");
  e.discovered = w("Threats.Discovered");

  e.spacePerSafeSquare = w("Space.PerSafeSquare");
  e.initiativeTempo = w("Initiative.Tempo");
  e.initiativeProgress = w("Initiative.Progress");

  e.aggrKingAttack = w("Aggression.KingAttack");
  e.aggrPawnStorm = w("Aggression.PawnStorm");
  e.aggrInitiative = w("Aggression.Initiative");
  e.sacrificeTolerance = w("Aggression.SacrificeTolerance");
  e.avoidQueenTrade = w("Aggression.AvoidQueenTrade");
  e.complexityWeight = w("Complexity.Weight");

  e.drawOppositeBishops = w("Drawish.OppositeBishops");
  e.drawInsufficient = w("Drawish.Insufficient");
  e.drawRookMinorVsRook = w("Drawish.RookMinorVsRook");
  e.drawRookVsMinor = w("Drawish.RookVsMinor");
  e.drawTwoKnights = w("Drawish.TwoKnights");

  e.kingActivity = w("Endgame.KingActivity");
  e.passedKingProximity = w("Endgame.PassedKingProximity");

  // Comes after the e.pst loop, because the tables are built from those entries.
  buildEvalTables(e.pst);
}

// The range follows a '#', which loadWeightsFile cuts off: "Material.Pawn.Mg = 100   # 0..1600"
// reads back as 100.
std::string formatWeightLine(const WeightDef& def, std::int32_t value) {
  std::string line = def.name;
  line += " = ";
  line += std::to_string(value);
  line += "   # ";
  line += std::to_string(def.minValue);
  line += "..";
  line += std::to_string(def.maxValue);
  return line;
}

std::string formatWeights() {
  std::string out;
  // 64 bytes a row is an estimate that spares regrowth; a longer text still fits.
  out.reserve(static_cast<std::size_t>(kWeightCount) * 64);
  for (int i = 0; i < kWeightCount; ++i) {
    const WeightDef& def = kWeightDefs[i];
    out += formatWeightLine(def, currentValue(i));
    out += ", default ";
    out += std::to_string(def.defaultValue);
    out += '\n';
  }
  return out;
}

std::string trim(const std::string& text) { return std::string(trimView(text)); }

bool loadWeightsFile(const std::string& path, std::string* message) {
  const auto fail = [&](std::string text) {
    if (message != nullptr) *message = std::move(text);
    return false;
  };
  TextFileReader in(path);
  // Returns before anything is touched, so a file that cannot be opened leaves the weights as they
  // were.
  if (!in.isOpen()) return fail("cannot open '" + path + "'");

  ensureWeightValues();
  std::string line;
  std::string error;
  int lineNumber = 0;
  int applied = 0;
  UnknownNames unknown;
  while (in.nextLine(line)) {
    ++lineNumber;
    // Cuts the comment, then the blanks: "Pawns.Doubled = -20  # note" becomes "Pawns.Doubled =
    // -20". Without a '#' or ';' the position is npos and the whole line stays.
    const std::string_view text = trimView(std::string_view(line).substr(0, line.find_first_of("#;")));
    if (text.empty() || text[0] == '[') continue;
    const std::size_t eq = text.find('=');
    // Leaves the loop instead of returning, so that the lines stored so far still reach
    // applyWeights.
    if (eq == std::string_view::npos) {
      error = "line " + std::to_string(lineNumber) + ": expected 'name = value'";
      break;
    }
    const std::string_view name = trimView(text.substr(0, eq));
    const int index = findWeightIndex(name);
    if (index < 0) {
      unknown.add(name);
      continue;
    }
    // A name given twice keeps its last value, and both lines count as applied. Pawns.Doubled = 50
    // is stored as 20, the top of its range.
    gWeightValues[index] = clampWeight(index, parseIntSaturating(trimView(text.substr(eq + 1))));
    ++applied;
  }
  if (error.empty()) error = in.error();
  // The values are stored line by line, the derived block built once: the
  // same end as applying every line, also when a line stops the load.
  if (applied > 0) applyWeights();
  if (!error.empty()) return fail(std::move(error));

  // A load without unknown names leaves message untouched, so the caller should not take old text
  // in it for a notice.
  if (message != nullptr && !unknown.empty()) *message = unknown.notice(applied);
  return true;
}

bool saveWeightsFile(const std::string& path, std::string* message) {
  const auto fail = [&] {
    if (message != nullptr) *message = "cannot write '" + path + "'";
    return false;
  };
  // Written beside the old file and renamed over it: a failed write (a full
  // disk) leaves the old weights whole.
  if (!replaceTextFile(path, "# Tobrak weights file - generated " + std::to_string(kWeightCount) + " parameters\n" +
                                 formatWeights()))
    return fail();
  return true;
}
