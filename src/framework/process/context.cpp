#include "framework/process/context.h"

#include <algorithm>

#include "framework/param/param.h"

namespace velkin::process {

namespace {

// Short runs are sorted by insertion before merging; below this size the
// quadratic worst case costs less than the merge passes.
constexpr int32_t kInsertionRun = 16;

void InsertionSort(ParameterChange* a, int32_t n) {
  for (int32_t i = 1; i < n; ++i) {
    ParameterChange v = a[i];
    int32_t j = i;
    // Strictly greater: equal offsets stay in arrival order.
    while (j > 0 && a[j - 1].sampleOffset > v.sampleOffset) {
      a[j] = a[j - 1];
      --j;
    }
    a[j] = v;
  }
}

// Stable merge of the sorted runs [lo, mid) and [mid, hi) of src into dst.
void Merge(const ParameterChange* src, ParameterChange* dst, int32_t lo, int32_t mid, int32_t hi) {
  int32_t i = lo, j = mid, k = lo;
  while (i < mid && j < hi) {
    // Taking from the left run on ties keeps arrival order.
    if (src[j].sampleOffset < src[i].sampleOffset) {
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
      std::upper_bound(events_.begin(), events_.end(), event.offset,
                       [](int32_t offset, const midi::Event& e) { return offset < e.offset; });
  events_.insert(pos, std::move(event));
  return true;
}

double TransportInfo::GetSamplesPerBeat(double sampleRate) const {
  if (!hasTempo || tempo <= 0) return 0;
  return 60.0 / tempo * sampleRate;
}

Context::Context(int32_t maxBlockSize, param::Registry* registry)
    : maxBlockSize_(std::max(maxBlockSize, 0)),
      params_(registry),
      changeCapacity_(std::clamp(maxBlockSize, kMinParameterChanges, kMaxParameterChanges)),
      inputEvents_(kInputEventCapacity),
      outputEvents_(midi::kDefaultQueueCapacity) {
  changes_ = std::make_unique<ParameterChange[]>(static_cast<size_t>(changeCapacity_));
  sortScratch_ = std::make_unique<ParameterChange[]>(static_cast<size_t>(changeCapacity_));
}

std::unique_ptr<Context> NewContext(int32_t maxBlockSize, param::Registry* registry) {
  return std::make_unique<Context>(maxBlockSize, registry);
}

MultiBusContext& NewMultiBusContext(Context& ctx, bus::Configuration config) {
  auto multi = std::make_unique<MultiBusContext>();
  multi->busConfig = std::move(config);
  ctx.multiBus_ = std::move(multi);
  ctx.buses = ctx.multiBus_.get();
  return *ctx.buses;
}

void Context::SetNumSamples(int32_t n) {
  numSamples_ = n > 0 ? n : 0;
  hasNumSamples_ = true;
}

int32_t Context::NumSamples() const {
  if (hasNumSamples_) return numSamples_;
  if (!input.empty() && !input[0].empty()) return static_cast<int32_t>(input[0].size());
  if (!output.empty()) return static_cast<int32_t>(output[0].size());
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
    if (c.paramId == id) {
      c.value = value;
      c.sampleOffset = offset;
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
  for (int32_t i = 1; i < n && sorted; ++i) sorted = a[i - 1].sampleOffset <= a[i].sampleOffset;
  if (sorted) return;

  for (int32_t lo = 0; lo < n; lo += kInsertionRun) {
    InsertionSort(a + lo, std::min(kInsertionRun, n - lo));
  }
  ParameterChange* src = a;
  ParameterChange* dst = sortScratch_.get();
  for (int32_t width = kInsertionRun; width < n; width *= 2) {
    for (int32_t lo = 0; lo < n; lo += 2 * width) {
      int32_t mid = std::min(lo + width, n);
      int32_t hi = std::min(lo + 2 * width, n);
      Merge(src, dst, lo, mid, hi);
    }
    std::swap(src, dst);
  }
  if (src != a) std::copy(src, src + n, a);
}

void Context::ApplyParameterChange(const ParameterChange& change) {
  if (!params_) return;
  if (param::Parameter* p = params_->Find(change.paramId)) p->SetNormalized(change.value);
}

}  // namespace velkin::process
