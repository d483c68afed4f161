/*
 * Packs a host call's name, three integers and one real into a record for the processor's
 * observer, if it offers one.
 */
#include "instance/host_call_observer.h"

#include "instance/component.h"

namespace velkin::instance {

void ComponentImpl::Observe(std::string_view method, int64_t i0, int64_t i1, int64_t i2,
                            double f) const {
  if (!offers.hostCallObserver) return;
  framework::HostCall call;
  call.method = method;
  call.ints = {i0, i1, i2};
  call.real = f;
  offers.hostCallObserver->ObserveHostCall(call);
}

}  // namespace velkin::instance
