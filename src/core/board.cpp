/*
 * Converts positions and moves to and from text and computes the Zobrist key from scratch.
 * setFromFen() clears the record, fills it field by field, drops castling and en passant state
 * that the pieces do not support, and ends with computeKey(); fen() writes the record back as six
 * fields. Bitboards and mailbox hold the same pieces twice, so both are written together.
 * initRulesTables() has to run first, because parsing reads the pawn attack and key tables.
 */
#include "core/board.h"

#include <climits>
#include <cstddef>
#include <vector>

#include "core/attacks.h"

const char* const kStartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

namespace {

// The index in this string is the piece type, both when parsing and when printing, so the order
// must match the type constants.
constexpr const char* kPieceLetters = "pnbrqk";

// Whitespace as formatted stream input sees it in the C locale.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Reads up to count whitespace-separated words from text starting at pos,
// the way stream extraction of strings does; pos ends after the last word.
std::vector<std::string> readWords(const std::string& text, std::size_t& pos, std::size_t count) {
  std::vector<std::string> words;
  while (words.size() < count) {
    while (pos < text.size() && isBlank(text[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < text.size() && !isBlank(text[pos])) ++pos;
    // No progress means the text has run out; the caller sees this as fewer words than it asked
    // for.
    if (pos == start) break;
    words.push_back(text.substr(start, pos - start));
  }
  return words;
}

// Reads a 32-bit integer at pos the way stream extraction does: leading
// blanks, an optional sign, digits up to the first non-digit. False when no
// number starts there or it leaves the 32-bit range (a failed extraction).
bool readInt32(const std::string& text, std::size_t& pos, std::int32_t& value) {
  while (pos < text.size() && isBlank(text[pos])) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') return false;
  std::int64_t magnitude = 0;
  bool overflow = false;
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
    magnitude = magnitude * 10 + (text[pos] - '0');
    // The limit is one above INT32_MAX so that -2147483648 can still be read; the range check
    // after the loop rejects the same digits without the minus. On overflow the magnitude restarts
    // at 0, which keeps the 64-bit sum bounded however many digits follow, while the flag
    // remembers the failure and pos still moves past the whole number.
    if (magnitude > std::int64_t{INT32_MAX} + 1) {
      overflow = true;
      magnitude = 0;
    }
  }
  const std::int64_t signedValue = negative ? -magnitude : magnitude;
  if (overflow || signedValue > INT32_MAX || signedValue < INT32_MIN) return false;
  value = static_cast<std::int32_t>(signedValue);
  return true;
}

// Lower case means Black: 'n' equals its lowered form and gives a black knight, 'N' does not and
// gives a white one. A character outside the six letters gives NoPiece.
int pieceFromLetter(char c) {
  const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  for (int type = 0; type < 6; ++type)
    if (kPieceLetters[type] == lower) return makePiece(lower == c ? Black : White, type);
  return NoPiece;
}

// Returns false so that a parser can report and leave in one statement; error may be null.
bool fail(std::string* error, const char* message) {
  if (error) *error = message;
  return false;
}

bool isFileLetter(char c) { return (c >= 'a' && c <= 'h') || (c >= 'A' && c <= 'H'); }
// Needs a character that passed isFileLetter(); others would give a file outside 0 to 7.
int fileOf(char c) { return (c >= 'a' && c <= 'h') ? c - 'a' : c - 'A'; }
bool isRankDigit(char c) { return c >= '1' && c <= '8'; }

// Square 44 has file 4 and rank index 5, so it is written as e6.
void appendSquare(std::string& out, int sq) {
  out += static_cast<char>('a' + squareFile(sq));
  out += static_cast<char>('1' + squareRank(sq));
}

}  // namespace

// Empty squares hold NoPiece rather than 0, because codes from 0 up to NoPiece count as pieces.
void Position::clear() {
  for (auto& b : byType) b = 0;
  byColour[White] = byColour[Black] = 0;
  occupied = 0;
  for (auto& p : board) p = NoPiece;
  sideToMove = White;
  castlingRights = 0;
  epSquare = kNoSquare;
  halfmoveClock = 0;
  fullmoveNumber = 1;
  key = 0;
}

// After a false return the record keeps whatever was parsed before the error, so callers must not
// use it as a position.
bool Position::setFromFen(const std::string& fenText, std::string* error) {
  clear();
  std::size_t pos = 0;
  const std::vector<std::string> fields = readWords(fenText, pos, 4);
  if (fields.size() < 4) return fail(error, "FEN must contain at least 4 fields");

  // FEN starts with the eighth rank, so rank counts down from 7 while file counts up. In "4P3" the
  // digit moves file to 4 and the pawn lands on the e-file.
  int rank = 7;
  int file = 0;
  for (const char c : fields[0]) {
    if (c == '/') {
      --rank;
      file = 0;
    } else if (c >= '1' && c <= '8') {
      file += c - '0';
    } else {
      const Piece piece = pieceFromLetter(c);
      // Checked before the square is built, since it indexes the mailbox and key table: a ninth
      // piece on a rank arrives with file 8 and is refused.
      if (piece == NoPiece || rank < 0 || rank > 7 || file < 0 || file > 7)
        return fail(error, "invalid piece placement in FEN");
      const int sq = makeSquare(file, rank);
      byType[pieceType(piece)] |= squareBB(sq);
      byColour[pieceColor(piece)] |= squareBB(sq);
      occupied |= squareBB(sq);
      board[sq] = static_cast<std::int8_t>(piece);
      key ^= gZobristPsq[piece][sq];
      ++file;
    }
  }

  if (fields[1] == "w")
    sideToMove = White;
  else if (fields[1] == "b")
    sideToMove = Black;
  else
    return fail(error, "invalid side to move in FEN");

  if (fields[2] != "-") {
    for (const char c : fields[2]) {
      switch (c) {
        case 'K':
          castlingRights |= WhiteKingSide;
          break;
        case 'Q':
          castlingRights |= WhiteQueenSide;
          break;
        case 'k':
          castlingRights |= BlackKingSide;
          break;
        case 'q':
          castlingRights |= BlackQueenSide;
          break;
        default:
          return fail(error, "invalid castling field in FEN");
      }
    }
  }

  const std::string& ep = fields[3];
  if (ep != "-") {
    if (ep.size() < 2 || !isFileLetter(ep[0]) || !isRankDigit(ep[1]))
      return fail(error, "invalid en passant square in FEN");
    epSquare = makeSquare(fileOf(ep[0]), ep[1] - '1');
  }

  std::int32_t value = 0;
  // Both counters are optional. pos stands just after the fourth word, and a counter that is
  // absent or unreadable keeps its value from clear(), 0 or 1. The move number is tried only once
  // the halfmove clock has been read.
  if (readInt32(fenText, pos, value)) {
    halfmoveClock = value < 0 ? 0 : value;
    if (readInt32(fenText, pos, value)) fullmoveNumber = value < 1 ? 1 : value;
  }

  const auto hasPiece = [this](int sq, Piece p) { return board[sq] == p; };
  // A right survives only with king and rook on their home squares: 4, 7 and 0 are e1, h1 and a1,
  // and 60, 63 and 56 are e8, h8 and a8. "KQkq" without a white rook on h1 becomes "Qkq".
  if (!hasPiece(4, makePiece(White, King))) castlingRights &= ~std::uint32_t{WhiteKingSide | WhiteQueenSide};
  if (!hasPiece(7, makePiece(White, Rook))) castlingRights &= ~std::uint32_t{WhiteKingSide};
  if (!hasPiece(0, makePiece(White, Rook))) castlingRights &= ~std::uint32_t{WhiteQueenSide};
  if (!hasPiece(60, makePiece(Black, King))) castlingRights &= ~std::uint32_t{BlackKingSide | BlackQueenSide};
  if (!hasPiece(63, makePiece(Black, Rook))) castlingRights &= ~std::uint32_t{BlackKingSide};
  if (!hasPiece(56, makePiece(Black, Rook))) castlingRights &= ~std::uint32_t{BlackQueenSide};

  // Keeps the square only if a pawn of the side to move attacks it, found by looking backwards
  // with the other colour's pawn attacks. With White to move and e6, a black pawn's attacks from
  // e6 are d5 and f5, just where a capturing white pawn must stand. Otherwise equal positions
  // would get different keys.
  if (epSquare != kNoSquare && !(gPawnAttacks[sideToMove ^ 1][epSquare] & pieces(sideToMove, Pawn)))
    epSquare = kNoSquare;

  // Computed last, once castling rights and en passant square have their final values, as both
  // enter the key.
  key = computeKey();
  return true;
}

std::string Position::fen() const {
  std::string out;
  out.reserve(90);
  for (int rank = 7; rank >= 0; --rank) {
    int empty = 0;
    for (int file = 0; file < 8; ++file) {
      const Piece p = board[makeSquare(file, rank)];
      if (p < 0 || p >= NoPiece) {
        ++empty;
        continue;
      }
      // A run of empty squares is written before the piece that ends it, and once more after the
      // loop for a run reaching the h-file.
      if (empty > 0) out += static_cast<char>('0' + empty);
      empty = 0;
      const char letter = kPieceLetters[pieceType(p)];
      out += pieceColor(p) == White ? static_cast<char>(letter - 'a' + 'A') : letter;
    }
    if (empty > 0) out += static_cast<char>('0' + empty);
    if (rank > 0) out += '/';
  }
  out += sideToMove == Black ? " b " : " w ";
  if (castlingRights & WhiteKingSide) out += 'K';
  if (castlingRights & WhiteQueenSide) out += 'Q';
  if (castlingRights & BlackKingSide) out += 'k';
  if (castlingRights & BlackQueenSide) out += 'q';
  if ((castlingRights & 15) == 0) out += '-';
  out += ' ';
  if (epSquare >= 0 && epSquare < 64)
    appendSquare(out, epSquare);
  else
    out += '-';
  out += ' ';
  out += std::to_string(halfmoveClock);
  out += ' ';
  out += std::to_string(fullmoveNumber);
  return out;
}

std::uint64_t Position::computeKey() const {
  std::uint64_t k = 0;
  for (int sq = 0; sq < 64; ++sq)
    if (board[sq] >= 0 && board[sq] < NoPiece) k ^= gZobristPsq[board[sq]][sq];
  k ^= gZobristCastling[castlingRights & 15];
  // Only the file is hashed: e3 is 20 and e6 is 44, and both give 4 with & 7. The side to move,
  // hashed below, tells them apart.
  if (epSquare != kNoSquare) k ^= gZobristEpFile[epSquare & 7];
  if (sideToMove == Black) k ^= gZobristSide;
  return k;
}

std::string moveToUci(Move move) {
  if (move == 0) return "0000";
  std::string out;
  appendSquare(out, moveFrom(move));
  appendSquare(out, moveTo(move));
  if (moveType(move) == Promotion) out += "nbrq"[movePromotion(move) - Knight];
  return out;
}

// Works from the text alone, with no board: four characters give a plain from-to move and a fifth
// makes it a promotion, so castling and en passant are not marked here. Failure returns 0 and
// leaves *ok false.
Move parseUciMoveText(const std::string& text, bool* ok) {
  if (ok) *ok = false;
  if (text.size() < 4 || !isFileLetter(text[0]) || !isRankDigit(text[1]) || !isFileLetter(text[2]) ||
      !isRankDigit(text[3]))
    return 0;
  const int from = makeSquare(fileOf(text[0]), text[1] - '1');
  const int to = makeSquare(fileOf(text[2]), text[3] - '1');
  Move move = makeMove(from, to);
  if (text.size() >= 5) {
    // Counts from the knight, in the same order as the letters in moveToUci(): "e7e8q" gives index
    // 3.
    int index = -1;
    switch (text[4]) {
      case 'n':
      case 'N':
        index = 0;
        break;
      case 'b':
      case 'B':
        index = 1;
        break;
      case 'r':
      case 'R':
        index = 2;
        break;
      case 'q':
      case 'Q':
        index = 3;
        break;
      default:
        return 0;
    }
    move = makeMove(from, to, Promotion, index);
  }
  if (ok) *ok = true;
  return move;
}
