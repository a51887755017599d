// Dependent lists: joining and leaving, notification while links leave,
// and lists and links outliving each other.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "render/driver/DependentList.h"

namespace qz {
namespace {

struct Link : DependentLink {
  explicit Link(DependentList* owner = nullptr, bool ready = true, int64_t weight = 1)
      : DependentLink(owner), ready(ready), weight(weight) {}
  void onNotify(intptr_t argument) override {
    notified += argument;
    if (leaveOnNotify && owner()) detach(*owner(), *this);
  }
  bool isReady() override { return ready; }
  int64_t amount(intptr_t argument) override { return weight * argument; }
  bool ready;
  int64_t weight;
  int64_t notified = 0;
  bool leaveOnNotify = false;
};

std::vector<DependentLink*> order(const DependentList& list) {
  std::vector<DependentLink*> v;
  for (DependentLink* l = list.first(); l; l = l->next()) {
    EXPECT_EQ(l->owner(), &list);
    v.push_back(l);
  }
  // The backward chain agrees.
  std::vector<DependentLink*> back;
  for (DependentLink* l = list.last(); l; l = l->previous()) back.insert(back.begin(), l);
  EXPECT_EQ(v, back);
  return v;
}

TEST(DependentListTest, JoinAndLeave) {
  DependentList list, other;
  Link a(&list), b, c;
  DependentLink::attach(list, b);
  DependentLink::attach(list, c);
  DependentLink::attach(list, c);  // twice: once in the list
  EXPECT_EQ(order(list), (std::vector<DependentLink*>{&c, &b, &a}));
  DependentLink::detach(other, b);  // not its list: nothing
  EXPECT_EQ(order(list).size(), 3u);
  DependentLink::detach(list, b);
  EXPECT_EQ(order(list), (std::vector<DependentLink*>{&c, &a}));
  EXPECT_EQ(b.owner(), nullptr);
  // Moving a link to another list leaves the first one whole.
  DependentLink::attach(other, a);
  EXPECT_EQ(order(list), (std::vector<DependentLink*>{&c}));
  EXPECT_EQ(order(other), (std::vector<DependentLink*>{&a}));
}

TEST(DependentListTest, NotifySumAndReadiness) {
  DependentList list;
  EXPECT_TRUE(list.allReady());
  Link a(&list, true, 2), b(&list, true, 3), c(&list, true, 5);
  b.leaveOnNotify = true;  // leaves during its own notification
  list.notifyAll(7);
  EXPECT_EQ(a.notified, 7);
  EXPECT_EQ(b.notified, 7);
  EXPECT_EQ(c.notified, 7);
  EXPECT_EQ(order(list), (std::vector<DependentLink*>{&c, &a}));
  EXPECT_EQ(list.sumOver(10), 70);
  EXPECT_TRUE(list.allReady());
  a.ready = false;
  EXPECT_FALSE(list.allReady());
}

TEST(DependentListTest, ListsAndLinksOutliveEachOther) {
  auto link = std::make_unique<Link>();
  {
    DependentList list;
    DependentLink::attach(list, *link);
    Link temp(&list);
    EXPECT_EQ(order(list).size(), 2u);
  }  // temp leaves first, then the list lets go of link
  EXPECT_EQ(link->owner(), nullptr);
  link.reset();  // touches no list
  DependentList list;
  {
    Link gone(&list);
  }
  EXPECT_EQ(list.first(), nullptr);
  EXPECT_EQ(list.last(), nullptr);
}

}  // namespace
}  // namespace qz
