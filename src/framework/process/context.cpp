#include "framework/process/context.h"

#include <algorithm>

#include "framework/param/param.h"

namespace velkin::process {

namespace {

// Short runs are sorted by insertion before merging; below this size the
// quadratic worst case costs less than the merge passes.
constexpr int32_t kInsertionRun = 16;

void insertionSort(ParameterChange* a, int32_t n) {
  for (int32_t i = 1; i < n; ++i) {
    ParameterChange v = a[i];
    int32_t j = i;
    // Strictly greater: equal offsets stay in arrival order.
    while (j > 0 && a[j - 1].SampleOffset > v.SampleOffset) {
      a[j] = a[j - 1];
      --j;
    }
    a[j] = v;
  }
}

// Stable merge of the sorted runs [lo, mid) and [mid, hi) of src into dst.
void merge(const ParameterChange* src, ParameterChange* dst, int32_t lo, int32_t mid, int32_t hi) {
  int32_t i = lo, j = mid, k = lo;
  while (i < mid && j < hi) {
    // Taking from the left run on ties keeps arrival order.
    if (src[j].SampleOffset < src[i].SampleOffset) {
      dst[k++] = src[j++];
    } else {
      dst[k++] = src[i++];
    }
  }
  while (i < mid) dst[k++] = src[i++];
  while (j < hi) dst[k++] = src[j++];
}

}  // namespace

bool EventList::Add(midi::Event event) {
  if (events_.size() >= events_.capacity()) return false;
  auto pos =
      std::upper_bound(events_.begin(), events_.end(), event.Offset,
                       [](int32_t offset, const midi::Event& e) { return offset < e.Offset; });
  events_.insert(pos, std::move(event));
  return true;
}

double TransportInfo::GetSamplesPerBeat(double sampleRate) const {
  if (!HasTempo || Tempo <= 0) return 0;
  return 60.0 / Tempo * sampleRate;
}

Context::Context(int32_t maxBlockSize, param::Registry* registry)
    : workBuffer_(static_cast<size_t>(std::max(maxBlockSize, 0))),
      tempBuffer_(static_cast<size_t>(std::max(maxBlockSize, 0))),
      sampleIn_(maxScratchChannels),
      sampleOut_(maxScratchChannels),
      params_(registry),
      changeCapacity_(std::clamp(maxBlockSize, minParameterChanges, maxParameterChanges)),
      inputEvents_(kInputEventCapacity),
      outputEvents_(midi::defaultQueueCapacity) {
  changes_ = std::make_unique<ParameterChange[]>(static_cast<size_t>(changeCapacity_));
  sortScratch_ = std::make_unique<ParameterChange[]>(static_cast<size_t>(changeCapacity_));
  eventScratch_.reserve(eventScratchCapacity);
  dispatchScratch_.reserve(eventScratchCapacity);
}

std::unique_ptr<Context> NewContext(int32_t maxBlockSize, param::Registry* registry) {
  return std::make_unique<Context>(maxBlockSize, registry);
}

MultiBusContext& NewMultiBusContext(Context& ctx, bus::Configuration config) {
  auto multi = std::make_unique<MultiBusContext>();
  multi->Ctx = &ctx;
  multi->BusConfig = std::move(config);
  ctx.multiBus_ = std::move(multi);
  ctx.Buses = ctx.multiBus_.get();
  return *ctx.Buses;
}

void Context::SetNumSamples(int32_t n) {
  numSamples_ = n > 0 ? n : 0;
  hasNumSamples_ = true;
}

int32_t Context::NumSamples() const {
  if (hasNumSamples_) return numSamples_;
  if (!Input.empty() && !Input[0].empty()) return static_cast<int32_t>(Input[0].size());
  if (!Output.empty()) return static_cast<int32_t>(Output[0].size());
  return 0;
}

void Context::AddParameterChange(uint32_t id, double value, int32_t offset) {
  if (changeCount_ < changeCapacity_) {
    changes_[static_cast<size_t>(changeCount_++)] = {id, value, offset};
    return;
  }
  // Full: keep the latest value of a parameter already present rather than
  // growing on the audio thread; a parameter without an entry loses out.
  for (int32_t i = changeCount_ - 1; i >= 0; --i) {
    ParameterChange& c = changes_[static_cast<size_t>(i)];
    if (c.ParamID == id) {
      c.Value = value;
      c.SampleOffset = offset;
      ++coalescedCount_;
      return;
    }
  }
  ++droppedCount_;
}

void Context::ResetParameterChanges() {
  changeCount_ = 0;
  coalescedCount_ = 0;
  droppedCount_ = 0;
}

void Context::SortParameterChanges() {
  const int32_t n = changeCount_;
  if (n < 2) return;
  ParameterChange* a = changes_.get();
  // Hosts deliver changes queue by queue, each in offset order; a table that
  // is already sorted is common and costs one pass.
  bool sorted = true;
  for (int32_t i = 1; i < n && sorted; ++i) sorted = a[i - 1].SampleOffset <= a[i].SampleOffset;
  if (sorted) return;

  for (int32_t lo = 0; lo < n; lo += kInsertionRun) {
    insertionSort(a + lo, std::min(kInsertionRun, n - lo));
  }
  ParameterChange* src = a;
  ParameterChange* dst = sortScratch_.get();
  for (int32_t width = kInsertionRun; width < n; width *= 2) {
    for (int32_t lo = 0; lo < n; lo += 2 * width) {
      int32_t mid = std::min(lo + width, n);
      int32_t hi = std::min(lo + 2 * width, n);
      merge(src, dst, lo, mid, hi);
    }
    std::swap(src, dst);
  }
  if (src != a) std::copy(src, src + n, a);
}

void Context::ApplyParameterChange(const ParameterChange& change) {
  if (!params_) return;
  if (param::Parameter* p = params_->Find(change.ParamID)) p->SetNormalized(change.Value);
}

}  // namespace velkin::process
