#pragma once

#include <set>

#include "utility/Subject.h"

namespace veltrix::utility {

// Keeps the observers (not owned). Notifies as the given subject, so that an
// adaptor can forward to it and still name itself. One thread only.
class SubjectImp {
 public:
  bool Attach(Observer* observer) { return observers_.insert(observer).second; }
  bool Detach(Observer* observer) { return observers_.erase(observer) != 0; }
  void NotifyExcept(Subject* subject, Observer* skipped) {
    // A copy, so that an observer may detach itself while being told.
    std::set<Observer*> observers = observers_;
    for (Observer* o : observers) {
      if (o != skipped) o->Update(subject);
    }
  }

 private:
  std::set<Observer*> observers_;
};

}  // namespace veltrix::utility
