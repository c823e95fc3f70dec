/*
 * Lists the moves a position allows by piece movement and tests them for king safety.
 * generateMoves writes pseudo-legal moves through a bounded sink, so a listed move may still leave
 * the mover's king attacked; isLegal plays one move on a copy and looks at that king. hasLegalMove
 * and parseMove combine the two, hasLegalMove only after cheaper tests that can answer yes early.
 * applyMove changes the position itself and relies on being given a move that fits it.
 */
#include "core/movegen.h"

#include <cassert>

namespace {

// Appends to a MoveList and never past its end: a position with absurd
// material can have more pseudo-legal moves than the list holds.
struct MoveSink {
  Move* cur;
  Move* end;
  void add(Move m) {
    if (cur < end) *cur++ = m;
  }
  void addPromotions(int from, int to) {
    // The index counts up from the knight, as Queen - Knight in hasLegalMove shows, so a nearly
    // full list keeps the highest pieces and drops the lower ones.
    for (int index = 3; index >= 0; --index) add(makeMove(from, to, Promotion, index));
  }
};

template <int Us>
void addPawnMoves(Bitboard targets, int offset, Bitboard lastRank, MoveSink& sink) {
  while (targets) {
    const int to = popLsb(targets);
    // The offset is the signed shift that produced the targets, so subtracting it recovers the
    // origin: target 35 with offset 7 came from 28.
    const int from = to - offset;
    if (squareBB(to) & lastRank)
      sink.addPromotions(from, to);
    else
      sink.add(makeMove(from, to));
  }
}

void addPieceMoves(int from, Bitboard targets, MoveSink& sink) {
  while (targets) sink.add(makeMove(from, popLsb(targets)));
}

template <int Us>
void generateFor(const Position& pos, MoveSink& sink, bool noisyOnly) {
  constexpr int Them = Us ^ 1;
  constexpr int up = Us == White ? 8 : -8;
  constexpr Bitboard lastRank = Us == White ? kRank8BB : kRank1BB;
  constexpr Bitboard thirdRank = Us == White ? kRank3BB : kRank6BB;
  const auto shiftUp = [](Bitboard b) { return Us == White ? b << 8 : b >> 8; };

  const Bitboard own = pos.byColour[Us];
  const Bitboard enemy = pos.byColour[Them];
  const Bitboard empty = ~pos.occupied;
  const Bitboard pawns = pos.byType[Pawn] & own;

  // Pawn pushes, then double pushes.
  const Bitboard single = shiftUp(pawns) & empty;
  addPawnMoves<Us>(noisyOnly ? single & lastRank : single, up, lastRank, sink);
  if (!noisyOnly) {
    // Starting from single pushes that landed on the third rank proves both that the pawn stood on
    // its first rank of movement and that the square it jumps is empty: 12 reaches 20, then 28.
    Bitboard doubles = shiftUp(single & thirdRank) & empty;
    while (doubles) {
      const int to = popLsb(doubles);
      sink.add(makeMove(to - 2 * up, to));
    }
  }

  // Pawn captures, one diagonal after the other.
  if (Us == White) {
    // Pawns on the edge file are masked out before the shift because the board wraps there: 8 << 7
    // would land on 15, at the far end of the same rank.
    addPawnMoves<Us>(((pawns & ~kFileABB) << 7) & enemy, 7, lastRank, sink);
    addPawnMoves<Us>(((pawns & ~kFileHBB) << 9) & enemy, 9, lastRank, sink);
  } else {
    addPawnMoves<Us>(((pawns & ~kFileHBB) >> 7) & enemy, -7, lastRank, sink);
    addPawnMoves<Us>(((pawns & ~kFileABB) >> 9) & enemy, -9, lastRank, sink);
  }

  // En passant, only onto an empty square of the right rank with the enemy
  // pawn behind it: a FEN may name a square no real double push produced.
  const int ep = pos.epSquare;
  if (ep >= 0 && ep < 64 && squareRank(ep) == (Us == White ? 5 : 2) && pos.board[ep] == NoPiece &&
      pos.board[ep - up] == makePiece(Them, Pawn)) {
    // The squares an enemy pawn on ep would attack are those from which our pawns attack ep. For
    // White with ep 44 the captured pawn is on 36 and the capturers can stand on 35 and 37.
    Bitboard capturers = gPawnAttacks[Them][ep] & pawns;
    while (capturers) sink.add(makeMove(popLsb(capturers), ep, EnPassant));
  }

  // The noisy list holds captures, en passant and all promotions, pushed ones included; pieces
  // then keep only enemy-occupied targets.
  const Bitboard targets = noisyOnly ? enemy : ~own;
  Bitboard b = pos.byType[Knight] & own;
  while (b) {
    const int from = popLsb(b);
    addPieceMoves(from, gKnightAttacks[from] & targets, sink);
  }
  const Bitboard kings = pos.byType[King] & own;
  if (kings) {
    // With several kings only the lowest one moves, the same one that kingSquare and moverKingSafe
    // look at.
    const int from = lsb(kings);
    addPieceMoves(from, gKingAttacks[from] & targets, sink);
  }
  b = pos.byType[Bishop] & own;
  while (b) {
    const int from = popLsb(b);
    addPieceMoves(from, bishopAttacks(from, pos.occupied) & targets, sink);
  }
  b = pos.byType[Rook] & own;
  while (b) {
    const int from = popLsb(b);
    addPieceMoves(from, rookAttacks(from, pos.occupied) & targets, sink);
  }
  b = pos.byType[Queen] & own;
  while (b) {
    const int from = popLsb(b);
    addPieceMoves(from, queenAttacks(from, pos.occupied) & targets, sink);
  }

  if (noisyOnly) return;
  // Castling; the king and rook are checked too, since a half-read FEN can
  // leave rights that the board does not back.
  constexpr int base = Us == White ? 0 : 56;
  constexpr std::uint32_t kingSide = Us == White ? WhiteKingSide : BlackKingSide;
  constexpr std::uint32_t queenSide = Us == White ? WhiteQueenSide : BlackQueenSide;
  const Piece king = makePiece(Us, King);
  const Piece rook = makePiece(Us, Rook);
  const int e = base + 4;
  // The king's start and crossing squares must be tested here, since isLegal sees only where the
  // king ends up.
  if ((pos.castlingRights & kingSide) && pos.board[e] == king && pos.board[base + 7] == rook &&
      !(pos.occupied & (squareBB(base + 5) | squareBB(base + 6))) && !squareAttacked(pos, e, Them) &&
      !squareAttacked(pos, base + 5, Them) && !squareAttacked(pos, base + 6, Them))
    sink.add(makeMove(e, base + 6, Castling));
  // The square next to the rook, base + 1, must be empty for the rook to pass but may be attacked,
  // as the king never crosses it.
  if ((pos.castlingRights & queenSide) && pos.board[e] == king && pos.board[base] == rook &&
      !(pos.occupied & (squareBB(base + 1) | squareBB(base + 2) | squareBB(base + 3))) &&
      !squareAttacked(pos, e, Them) && !squareAttacked(pos, base + 3, Them) && !squareAttacked(pos, base + 2, Them))
    sink.add(makeMove(e, base + 2, Castling));
}

}  // namespace

void Position::generateMoves(MoveList& list, unsigned flags) const {
  // Moves are appended after those already counted. Clamping the count keeps both sink pointers
  // inside the array; a count at the limit leaves no room and adds nothing.
  if (list.count < 0) list.count = 0;
  if (list.count > kMaxMoves) list.count = kMaxMoves;
  MoveSink sink{list.moves + list.count, list.moves + kMaxMoves};
  const bool noisyOnly = (flags & kGenNoisyOnly) != 0;
  if (sideToMove == White)
    generateFor<White>(*this, sink, noisyOnly);
  else
    generateFor<Black>(*this, sink, noisyOnly);
  list.count = static_cast<std::int32_t>(sink.cur - list.moves);
}

bool Position::isSquareAttacked(int square, int attacker) const { return squareAttacked(*this, square, attacker); }

void Position::applyMove(Move move) {
#ifndef NDEBUG
  const Position before = *this;
#endif
  applyMoveInPlace(*this, move);
  assert(keptConsistent(before, move, *this));
}

bool Position::isLegal(Move move) const {
  Position after;
  copyAndApply(after, *this, move);
  // The mover is this position's sideToMove, because the copy has already passed the turn. A side
  // without a king has no legal move.
  return moverKingSafe(after, sideToMove);
}

int Position::kingSquare(int c) const {
  const Bitboard kings = byType[King] & byColour[c];
  return kings ? lsb(kings) : kNoSquare;
}

bool Position::inCheck() const {
  const int king = kingSquare(sideToMove);
  return king != kNoSquare && squareAttacked(*this, king, sideToMove ^ 1);
}

bool Position::givesCheck(Move move) const {
  Position after;
  copyAndApply(after, *this, move);
  // The turn has passed in the copy, so inCheck there asks about the opponent's king.
  return after.inCheck();
}

namespace {

// A sure "yes" without making a move: out of check, any pseudo-legal move of
// a piece that is neither the king nor pinned is legal (en passant aside, and
// only pawn pushes are looked at among pawn moves). False means "not known".
bool surelyHasLegalMove(const Position& pos) {
  const int us = pos.sideToMove;
  const int them = us ^ 1;
  const Bitboard kings = pos.pieces(us, King);
  if (kings == 0) return false;
  const int k = lsb(kings);
  if (squareAttacked(pos, k, them)) return false;
  const Bitboard own = pos.byColour[us];
  const Bitboard occ = pos.occupied;
  const Bitboard queens = pos.pieces(them, Queen);
  // Sliders are found as if the board were empty, so those with pieces in between are included as
  // possible pinners.
  Bitboard snipers = ((pos.pieces(them, Rook) | queens) & rookAttacks(k, 0)) |
                     ((pos.pieces(them, Bishop) | queens) & bishopAttacks(k, 0));
  Bitboard pinned = 0;
  while (snipers) {
    const Bitboard between = gBetweenBB[k][popLsb(snipers)] & occ;
    // between & (between - 1) clears the lowest bit, so zero means a single blocker: a lone piece
    // on 12 between 4 and 60 is pinned if it is ours, but with another on 20 neither is.
    if (between && !(between & (between - 1)) && (between & own)) pinned |= between;
  }
  const Bitboard free = own & ~pinned;
  const Bitboard pawns = pos.byType[Pawn] & free;
  if ((us == White ? pawns << 8 : pawns >> 8) & ~occ) return true;
  for (Bitboard b = pos.byType[Knight] & free; b;)
    if (gKnightAttacks[popLsb(b)] & ~own) return true;
  for (Bitboard b = (pos.byType[Bishop] | pos.byType[Queen]) & free; b;)
    if (bishopAttacks(popLsb(b), occ) & ~own) return true;
  for (Bitboard b = (pos.byType[Rook] | pos.byType[Queen]) & free; b;)
    if (rookAttacks(popLsb(b), occ) & ~own) return true;
  return false;
}

}  // namespace

bool Position::hasLegalMove() const {
  if (surelyHasLegalMove(*this)) return true;
  // Most positions have a legal pawn push; trying those first often spares
  // a full generation.
  const int up = sideToMove == White ? 8 : -8;
  const Bitboard pawns = pieces(sideToMove, Pawn);
  Bitboard pushes = (sideToMove == White ? pawns << 8 : pawns >> 8) & ~occupied;
  while (pushes) {
    const int to = popLsb(pushes);
    const bool last = squareRank(to) == (sideToMove == White ? 7 : 0);
    // One promotion piece is enough, since whichever is chosen fills the same square and shields
    // the king equally.
    if (isLegal(last ? makeMove(to - up, to, Promotion, Queen - Knight) : makeMove(to - up, to))) return true;
  }
  MoveList list;
  generateMoves(list);
  for (int i = 0; i < list.count; ++i)
    if (isLegal(list.moves[i])) return true;
  return false;
}

Move Position::parseMove(const std::string& text) const {
  bool ok = false;
  const Move wanted = parseUciMoveText(text, &ok);
  if (!ok) return 0;
  MoveList list;
  generateMoves(list);
  const bool promotion = moveType(wanted) == Promotion;
  for (int i = 0; i < list.count; ++i) {
    const Move m = list.moves[i];
    if (moveFrom(m) != moveFrom(wanted) || moveTo(m) != moveTo(wanted)) continue;
    // A promotion must match in full, while other text matches on its squares alone and takes the
    // generated move's type, so castling and en passant are recognised. Text without a promotion
    // piece never selects a promotion.
    if (promotion ? m != wanted : moveType(m) == Promotion) continue;
    if (isLegal(m)) return m;
  }
  return 0;
}
