/*
 * Checks FilterIterator, which walks a list and shows the elements its predicates accept.
 * BorrowedItems refers to a vector of unique_ptr that lives elsewhere, while OwnedItems keeps its
 * own vector of raw pointers; predicates get an Item pointer in both. index() is a position in the
 * underlying list, whereas size() counts the shown elements. Counters inside some predicates pin
 * down when the filters run.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/filter_iterator.hpp"

namespace morv {
namespace {

struct Item {
  int id;
};

using BorrowedItems = FilterIterator<std::vector<std::unique_ptr<Item>>&>;
using OwnedItems = FilterIterator<std::vector<Item*>>;

// Each id equals the item's position, so tests can predict index() from the id.
std::vector<std::unique_ptr<Item>> make_items(int count) {
  std::vector<std::unique_ptr<Item>> items;
  for (int i = 0; i < count; ++i) items.push_back(std::make_unique<Item>(Item{i}));
  return items;
}

TEST(FilterIterator, StartsAtTheFirstVisibleElement) {
  auto items = make_items(3);
  // Construction already skips ids 0 and 1, so the index is 2 before the first increment.
  BorrowedItems it(items, [](Item* item) { return item->id == 2; });
  EXPECT_EQ(it.index(), 2u);
  ASSERT_NE(*it, nullptr);
  EXPECT_EQ((*it)->id, 2);
  ++it;
  EXPECT_EQ(it.index(), 3u);
  EXPECT_TRUE(it.at_end());
  // At the end the iterator yields a null pointer instead of reading past the list.
  EXPECT_EQ(*it, nullptr);
  // Advancing at the end stays there.
  ++it;
  EXPECT_EQ(it.index(), 3u);
}

TEST(FilterIterator, EmptyAndFullyHiddenLists) {
  std::vector<std::unique_ptr<Item>> none;
  BorrowedItems empty(none, [](Item*) { return true; });
  EXPECT_TRUE(empty.at_end());
  EXPECT_EQ(empty.index(), 0u);
  EXPECT_EQ(empty.size(), 0u);

  auto items = make_items(4);
  BorrowedItems hidden(items, [](Item*) { return false; });
  EXPECT_TRUE(hidden.at_end());
  // With nothing accepted the search runs through to the list length, the same position that end()
  // has.
  EXPECT_EQ(hidden.index(), 4u);
  EXPECT_EQ(hidden.begin(), hidden.end());
}

TEST(FilterIterator, SizeIsCachedOnceCounted) {
  auto items = make_items(10);
  int calls = 0;

  BorrowedItems four(items, [&calls](Item* item) {
    ++calls;
    return item->id % 3 == 0;  // 0, 3, 6, 9
  });
  // Construction may run the predicate while looking for the first match; the reset leaves only
  // the calls made by size().
  calls = 0;
  EXPECT_EQ(four.size(), 4u);
  // Counting tests all ten elements; the second size() adds no calls and so comes from the cache.
  EXPECT_EQ(calls, 10);
  EXPECT_EQ(four.size(), 4u);
  EXPECT_EQ(calls, 10);
}

TEST(FilterIterator, ZeroCountIsCountedAgain) {
  auto items = make_items(3);
  int calls = 0;
  BorrowedItems none(items, [&calls](Item*) {
    ++calls;
    return false;
  });
  calls = 0;
  EXPECT_EQ(none.size(), 0u);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(none.size(), 0u);
  // A count of zero is not taken as cached, so the second size() tests the three elements again: 3
  // + 3 = 6.
  EXPECT_EQ(calls, 6);
}

TEST(FilterIterator, UnfilteredSizeCallsNoPredicate) {
  auto items = make_items(10);
  // A vector of filters that is empty: every element shows, nothing is called.
  BorrowedItems all(items, std::vector<BorrowedItems::filter_type>{});
  EXPECT_EQ(all.size(), 10u);
  int seen = 0;
  for (Item* item : all) {
    EXPECT_EQ(item->id, seen);
    ++seen;
  }
  EXPECT_EQ(seen, 10);
}

TEST(FilterIterator, EveryFilterMustAcceptAndTheFirstRejectionStops) {
  auto items = make_items(12);
  int second_calls = 0;
  BorrowedItems it(items, {[](Item* item) { return item->id % 2 == 0; },
                           [&second_calls](Item* item) {
                             ++second_calls;
                             return item->id % 3 == 0;
                           }});
  std::vector<int> ids;
  second_calls = 0;
  for (Item* item : it) ids.push_back(item->id);
  EXPECT_EQ(ids, (std::vector<int>{0, 6}));
  // Of the ids 0 to 11, six are even and reach the second filter; just 0 and 6 pass it as well.
  EXPECT_EQ(second_calls, 6);  // only for the even ids
}

TEST(FilterIterator, BorrowedFormSeesLaterChanges) {
  auto items = make_items(2);
  BorrowedItems view(items, [](Item* item) { return item->id >= 1; });
  // The push may reallocate the vector, so the view has to reach elements through the vector and
  // an index, not through a stored element address.
  items.push_back(std::make_unique<Item>(Item{7}));
  std::vector<int> ids;
  for (Item* item : view) ids.push_back(item->id);
  EXPECT_EQ(ids, (std::vector<int>{1, 7}));
}

TEST(FilterIterator, OwnedFormKeepsItsCopy) {
  // The copied list holds raw pointers, so the items themselves must outlive the iterator.
  auto storage = make_items(5);
  std::vector<Item*> pointers;
  for (auto& p : storage) pointers.push_back(p.get());
  OwnedItems odd(pointers, [](Item* item) { return item->id % 2 == 1; });
  pointers.clear();  // the iterator holds its own list

  std::vector<int> ids;
  for (Item* item : odd) ids.push_back(item->id);
  EXPECT_EQ(ids, (std::vector<int>{1, 3}));
  EXPECT_EQ(odd.size(), 2u);
  // Copies iterate independently and compare by position.
  OwnedItems copy = odd;
  ++copy;
  EXPECT_NE(copy, odd);
  // The copy moves from id 1 to id 3 and skips the even id 2; the original stays at index 1.
  EXPECT_EQ(copy.index(), 3u);
}

TEST(FilterIterator, ConstListGivesConstElements) {
  const auto items = make_items(3);
  FilterIterator<const std::vector<std::unique_ptr<Item>>&> view(
      items, [](const Item* item) { return item->id != 1; });
  // Dereferencing a const unique_ptr<Item> gives a mutable Item, so the iterator itself has to add
  // the const.
  static_assert(std::is_same_v<decltype(*view), const Item*>);
  EXPECT_EQ(view.size(), 2u);
}

}  // namespace
}  // namespace morv
