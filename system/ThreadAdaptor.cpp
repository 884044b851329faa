/*
 * Wraps a Thread made by System at construction; thread id, wait descriptor and Acquire all go to
 * that thread, so waiting on the adaptor waits for its thread.
 */
#include "system/ThreadAdaptor.h"

#include "system/System.h"

namespace veltrix::system {

ThreadAdaptor::ThreadAdaptor() : thread_(System::Instance().CreateThread()) {}

ThreadAdaptor::~ThreadAdaptor() = default;

std::uint32_t ThreadAdaptor::GetThreadId() const { return thread_->GetThreadId(); }

int ThreadAdaptor::GetWaitDescriptor() const { return thread_->GetWaitable()->GetWaitDescriptor(); }

bool ThreadAdaptor::Acquire() { return thread_->GetWaitable()->Acquire(); }

// Passes this as the opaque argument, so the static Entry can cast it back and call the subclass's
// Run() on the new thread.
bool ThreadAdaptor::StartThread(bool suspended) { return thread_->Start(&ThreadAdaptor::Entry, this, suspended); }

// static
int ThreadAdaptor::Entry(void* self) { return static_cast<ThreadAdaptor*>(self)->Run(); }

}  // namespace veltrix::system
