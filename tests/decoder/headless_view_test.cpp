// The window-less view of the command-line tools: its store of enabled states
// has a place for every bar item (sized by kBarItemCount, so an item added to
// BarItem gets one) and refuses what is no item.
#include "decoder/headless_view.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <stdexcept>

#include "decoder/decoder_view.h"

namespace {

using tarnik::BarItem;
using tarnik::HeadlessView;
using tarnik::kBarItemCount;

BarItem Item(std::size_t index) { return static_cast<BarItem>(index); }

TEST(HeadlessView, EveryBarItemHasAPlaceOfItsOwn) {
  for (std::size_t on = 0; on < kBarItemCount; ++on) {
    HeadlessView view;
    view.SetEnabled(Item(on), true);
    for (std::size_t i = 0; i < kBarItemCount; ++i)
      EXPECT_EQ(view.IsEnabled(Item(i)), i == on) << tarnik::BarItemName(Item(i));
    view.SetEnabled(Item(on), false);
    EXPECT_FALSE(view.IsEnabled(Item(on))) << tarnik::BarItemName(Item(on));
  }
}

TEST(HeadlessView, TheCountIsNoItem) {
  HeadlessView view;
  EXPECT_THROW(view.SetEnabled(BarItem::kCount, true), std::out_of_range);
  EXPECT_THROW((void)view.IsEnabled(BarItem::kCount), std::out_of_range);
}

TEST(BarItem, NamesFollowTheEnumeration) {
  EXPECT_STREQ(tarnik::BarItemName(BarItem::dxBarButton_FKey), "dxBarButton_FKey");
  EXPECT_STREQ(tarnik::BarItemName(BarItem::dxBarButton_BrPrc), "dxBarButton_BrPrc");
  EXPECT_STREQ(tarnik::BarItemName(BarItem::kCount), "");
}

}  // namespace
