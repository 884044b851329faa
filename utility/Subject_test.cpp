/*
 * Tests the observer notification through SubjectAdaptor: a bare Model forwards to its SubjectImp,
 * and each Counter records how often it was told, by which subject and in what order.
 */
#include <gtest/gtest.h>

#include <vector>

#include "utility/SubjectAdaptor.h"

namespace veltrix::utility {
namespace {

class Model : public SubjectAdaptor {};

class Counter : public Observer {
 public:
  explicit Counter(std::vector<Counter*>* order = nullptr) : order_(order) {}
  void Update(Subject* subject) override {
    ++count;
    last = subject;
    if (order_) order_->push_back(this);
  }
  int count = 0;
  Subject* last = nullptr;

 private:
  std::vector<Counter*>* order_;
};

TEST(SubjectTest, AttachTwiceNotifiesOnce) {
  Model model;
  Counter c;
  EXPECT_TRUE(model.Attach(&c));
  // The observer set already holds the pointer, so the second Attach reports false and a Notify
  // still reaches it once.
  EXPECT_FALSE(model.Attach(&c));
  model.Notify();
  EXPECT_EQ(c.count, 1);
  // The adaptor passes itself as the subject, so the observer sees the model, not the inner
  // SubjectImp.
  EXPECT_EQ(c.last, &model);
}

TEST(SubjectTest, DetachAndNotifyExcept) {
  Model model;
  std::vector<Counter*> order;
  // Array elements lie at ascending addresses, so the set's pointer order is cs[0], cs[1], cs[2].
  Counter cs[3] = {Counter(&order), Counter(&order), Counter(&order)};
  for (auto& c : cs) model.Attach(&c);
  model.NotifyExcept(&cs[1]);
  EXPECT_EQ(cs[0].count, 1);
  EXPECT_EQ(cs[1].count, 0);
  EXPECT_EQ(cs[2].count, 1);
  // Ascending pointer order.
  EXPECT_EQ(order, (std::vector<Counter*>{&cs[0], &cs[2]}));
  EXPECT_TRUE(model.Detach(&cs[0]));
  // Once erased, a second Detach finds nothing and reports false.
  EXPECT_FALSE(model.Detach(&cs[0]));
  model.Notify();
  EXPECT_EQ(cs[0].count, 1);
}

}  // namespace
}  // namespace veltrix::utility
