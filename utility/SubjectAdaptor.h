#pragma once

#include "utility/Subject.h"
#include "utility/SubjectImp.h"

namespace veltrix::utility {

// Base that makes its subclass a Subject by forwarding to a SubjectImp.
class SubjectAdaptor : public Subject {
 public:
  bool Attach(Observer* observer) override { return subject_.Attach(observer); }
  bool Detach(Observer* observer) override { return subject_.Detach(observer); }
  void NotifyExcept(Observer* skipped) override { subject_.NotifyExcept(this, skipped); }
  void Notify() override { subject_.NotifyExcept(this, nullptr); }

 private:
  SubjectImp subject_;
};

}  // namespace veltrix::utility
