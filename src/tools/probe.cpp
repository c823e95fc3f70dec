/*
 * Runs test cases from a text stream through decideAdaptiveMove and prints one answer line per
 * case. A case is a position line, a state line and as many candidate lines as the state line
 * announces; blank lines are skipped only in front of a case. Each line is first read with a
 * length bound, then split by Words, whose typed readers refuse the first field that does not fit.
 * A refusal travels up as Malformed and ends the run, so a half-filled ProbeCase is dropped and
 * never reaches the decision.
 */
#include "tools/probe.h"

#include <cmath>
#include <cstdint>
#include <istream>
#include <limits>
#include <locale>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/board.h"
#include "core/fileio.h"
#include "core/searchtypes.h"
#include "core/textutil.h"
#include "play/adaptive.h"

namespace {

// Limits on the counts a case announces, checked before the elements are read: 101 accuracy bits,
// 257 candidates or a variation of 129 moves make the case malformed.
constexpr int kMaxBits = 100;
constexpr int kMaxCandidates = 256;
constexpr int kMaxVariation = 128;

// The words of one line; a missing line reads as no words.
class Words {
 public:
  explicit Words(const std::string& line) {
    std::istringstream in(line);
    std::string w;
    while (in >> w) words_.push_back(w);
  }
  // Words are used up in order and not put back, even when a typed reader then refuses the word.
  // When none is left, the caller's string stays as it was.
  bool next(std::string& word) {
    if (at_ >= words_.size()) return false;
    word = words_[at_++];
    return true;
  }
  // A whole word of an optional sign and decimal digits within int32: every
  // integer field is read here.
  bool nextInt(std::int32_t& value) {
    std::string w;
    if (!next(w)) return false;
    // w[0] exists because >> never yields an empty word. For a lone "+" i is 1, equal to the size,
    // so a sign without digits is refused.
    std::size_t i = w[0] == '+' || w[0] == '-' ? 1 : 0;
    if (i == w.size()) return false;
    for (; i < w.size(); ++i)
      if (w[i] < '0' || w[i] > '9') return false;
    // Saturation keeps a longer number beyond int64 outside int32 as well.
    const std::int64_t wide = parseInt64Saturating(w);
    if (wide < std::numeric_limits<std::int32_t>::min() || wide > std::numeric_limits<std::int32_t>::max())
      return false;
    value = static_cast<std::int32_t>(wide);
    return true;
  }
  // value is already overwritten when the range check fails, so it may be used only after true.
  bool nextIntIn(std::int32_t& value, std::int32_t lo, std::int32_t hi) {
    return nextInt(value) && value >= lo && value <= hi;
  }
  bool nextFlag(bool& flag) {
    std::int32_t v = 0;
    if (!nextIntIn(v, 0, 1)) return false;
    flag = v == 1;
    return true;
  }
  // A whole word that reads as a finite decimal number.
  bool nextDecimal(double& value) {
    std::string w;
    if (!next(w)) return false;
    std::istringstream in(w);
    // The global locale could expect another decimal mark; the classic one reads "0.5" the same
    // way everywhere.
    in.imbue(std::locale::classic());
    double v = 0.0;
    // The peek demands that the number takes up the whole word: "0.5;" leaves the semicolon behind
    // and is refused.
    if (!(in >> v) || in.peek() != std::char_traits<char>::eof() || !std::isfinite(v)) return false;
    value = v;
    return true;
  }

 private:
  std::vector<std::string> words_;
  std::size_t at_ = 0;
};

enum class LineRead { Ok, End, TooLong };

// One line, with a bound on its length: a line far beyond any case must not
// hold the probe while it grows.
LineRead readLine(std::istream& in, std::string& line) {
  line.clear();
  std::streambuf* const buffer = in.rdbuf();
  if (buffer == nullptr || !in.good()) return LineRead::End;
  bool any = false;
  for (;;) {
    // Reading straight from the buffer leaves the stream's state alone, so the end must be marked
    // by hand below; the next call then stops at the good() test.
    const int c = buffer->sbumpc();
    if (c == std::char_traits<char>::eof()) {
      in.setstate(std::ios::eofbit);
      // A last line without a line feed still counts as a line; only an end with no byte before it
      // is End.
      if (!any) return LineRead::End;
      break;
    }
    any = true;
    if (c == '\n') break;
    // Tested before the append: a line of exactly kMaxTextLineBytes passes, one more byte does
    // not. The rest of a too long line stays unread, so the caller cannot go on with the next
    // line.
    if (line.size() == kMaxTextLineBytes) return LineRead::TooLong;
    line += static_cast<char>(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return LineRead::Ok;
}

bool isBlank(const std::string& line) { return line.find_first_not_of(" \t\r\v\f") == std::string::npos; }

struct ProbeCase {
  Position pos;
  std::int32_t gamePly = 0;
  AdaptiveState state;
  double rVariety = 0.0;
  double rPick = 0.0;
  std::vector<PvLine> lines;
};

// The && chain reads the fields in their fixed order and stops at the first bad one, leaving c
// partly filled. The candidate count comes before the accuracy bits, whose number was read earlier
// as bits.
bool readState(const std::string& text, ProbeCase& c, std::int32_t& candidates) {
  Words w(text);
  AdaptiveState& s = c.state;
  std::int32_t bits = 0;
  if (!(w.nextInt(c.gamePly) && w.nextFlag(s.holdMode) && w.nextInt(s.helpCount) && w.nextInt(s.tacticUntil) &&
        w.nextInt(s.adjustCount) && w.nextInt(s.lastAdjustMove) && w.nextInt(s.graceUntil) &&
        w.nextInt(s.balancedStreak) && w.nextFlag(s.pending) && w.nextInt(s.lastChosenPlayerScore) &&
        w.nextIntIn(bits, 0, kMaxBits) && w.nextDecimal(c.rVariety) && w.nextDecimal(c.rPick) &&
        w.nextIntIn(candidates, 1, kMaxCandidates)))
    return false;
  for (std::int32_t i = 0; i < bits; ++i) {
    std::int32_t bit = 0;
    if (!w.nextInt(bit)) return false;
    // Unlike nextFlag, which takes just 0 and 1, any nonzero integer counts as a set bit here.
    s.accuracyBits.push_back(bit != 0);
  }
  return true;
}

bool readCandidate(const std::string& text, const Position& pos, PvLine& line) {
  Words w(text);
  std::string move;
  std::int32_t length = 0;
  if (!(w.next(move) && w.nextInt(line.score) && w.nextIntIn(length, 0, kMaxVariation))) return false;
  line.move = pos.parseMove(move);
  if (line.move == 0) return false;
  // Each variation word is parsed in the position reached by the words before it. The walk uses a
  // copy, since pos must stay the root for the next candidate.
  Position walk = pos;
  for (std::int32_t i = 0; i < length; ++i) {
    std::string word;
    if (!w.next(word)) return false;
    const Move m = walk.parseMove(word);
    if (m == 0) return false;
    line.pv.push_back(m);
    walk.applyMove(m);
  }
  return true;
}

enum class CaseRead { Ok, End, Malformed };

CaseRead readCase(std::istream& in, ProbeCase& c) {
  std::string line;
  LineRead read;
  do {
    read = readLine(in, line);
    // The end of input is regular only here, before a case has begun; once the position line is
    // read, a missing line makes the case malformed.
    if (read == LineRead::End) return CaseRead::End;
  } while (read == LineRead::Ok && isBlank(line));
  c.pos.clear();
  if (read != LineRead::Ok || !c.pos.setFromFen(line)) return CaseRead::Malformed;

  std::int32_t candidates = 0;
  if (readLine(in, line) != LineRead::Ok || !readState(line, c, candidates)) return CaseRead::Malformed;
  for (std::int32_t i = 0; i < candidates; ++i) {
    PvLine pv;
    if (readLine(in, line) != LineRead::Ok || !readCandidate(line, c.pos, pv)) return CaseRead::Malformed;
    c.lines.push_back(std::move(pv));
  }
  return CaseRead::Ok;
}

// Fields are separated by single spaces, and the number of accuracy bits stands before the bits,
// so a reader knows how many follow.
std::string formatDecision(const AdaptiveDecision& d, const AdaptiveState& s) {
  std::string out = std::to_string(d.index);
  for (const std::string& field :
       {d.reason, std::to_string(d.bestPlayerScore), std::to_string(d.chosenPlayerScore), std::to_string(d.accuracyPct),
        std::to_string(s.holdMode ? 1 : 0), std::to_string(s.helpCount), std::to_string(s.tacticUntil),
        std::to_string(s.adjustCount), std::to_string(s.lastAdjustMove), std::to_string(s.graceUntil),
        std::to_string(s.balancedStreak), std::to_string(s.lastChosenPlayerScore),
        std::to_string(s.accuracyBits.size())}) {
    out += ' ';
    out += field;
  }
  for (const bool bit : s.accuracyBits) out += bit ? " 1" : " 0";
  return out;
}

}  // namespace

int adaptiveProbe(std::istream& in, std::ostream& out) {
  for (;;) {
    // A fresh case per round keeps state and candidate lines of one case out of the next.
    ProbeCase c;
    const CaseRead read = readCase(in, c);
    if (read == CaseRead::End) return 0;
    if (read == CaseRead::Malformed) return 2;
    const AdaptiveDecision d = decideAdaptiveMove(c.pos, c.lines, c.gamePly, c.state, c.rVariety, c.rPick);
    out << formatDecision(d, c.state) << '\n';
    // Flushed per case, so a program that feeds cases through a pipe can read each answer before
    // it sends the next case.
    out.flush();
  }
}
