// Field-by-field comparison of two evaluation breakdowns.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/eval.h"

// Uses EXPECT throughout, so one call reports all the fields that differ. Callers pass the FEN as
// `where`, which lets a mismatch inside a random game be set up again.
inline void expectSameBreakdown(const EvalBreakdown& a, const EvalBreakdown& b, const std::string& where) {
  EXPECT_EQ(a.total, b.total) << where;
  EXPECT_EQ(a.phase, b.phase) << where;
  EXPECT_EQ(a.material, b.material) << where;
  EXPECT_EQ(a.pst, b.pst) << where;
  EXPECT_EQ(a.mgSum, b.mgSum) << where;
  EXPECT_EQ(a.egSum, b.egSum) << where;
  EXPECT_EQ(a.tempo, b.tempo) << where;
  for (int t = 0; t < kEvalTermCount; ++t) EXPECT_EQ(a.terms[t], b.terms[t]) << where << " term " << kEvalTermNames[t];
}
