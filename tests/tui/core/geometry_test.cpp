/*
 * Checks Rect intersection, insetting and point containment, where a rect covers x up to but not
 * including x+width.
 */
#include "tui/core/geometry.h"

#include <gtest/gtest.h>

namespace tui {
namespace {

TEST(Rect, IntersectsAndInsets) {
  const Rect screen{0, 0, 80, 25};
  // The screen ends at x 80 and y 25, so the 20 by 10 rect at 70,20 is cut to width 10 and height
  // 5.
  EXPECT_EQ(screen.intersect(Rect{70, 20, 20, 10}), (Rect{70, 20, 10, 5}));
  EXPECT_EQ(screen.intersect(Rect{-5, -5, 10, 10}), (Rect{0, 0, 5, 5}));
  EXPECT_TRUE(screen.intersect(Rect{90, 0, 5, 5}).empty());
  EXPECT_TRUE(screen.intersect(Rect{80, 0, 5, 5}).empty());  // touching edges share no cell

  EXPECT_EQ((Rect{2, 3, 10, 6}).inset(1, 1, 1, 1), (Rect{3, 4, 8, 4}));
  EXPECT_EQ((Rect{0, 0, 1, 1}).inset(1, 1, 1, 1), (Rect{1, 1, 0, 0}));  // never negative

  EXPECT_TRUE((Rect{5, 5, 2, 2}).contains(Point{6, 6}));
  EXPECT_FALSE((Rect{5, 5, 2, 2}).contains(Point{7, 5}));
}

}  // namespace
}  // namespace tui
