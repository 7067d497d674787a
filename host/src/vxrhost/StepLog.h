// The accepted time steps of a transient, (step, integration order) each:
// all of them, or, for a run whose memory must not grow with its length,
// only their count and the last one.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace vxr {

class StepLog {
public:
    using Step = std::pair<double, int>;
    // Whether every step is kept (else the count and the last one).
    bool keepAll = true;

    void push_back(const Step& s) {
        ++count_;
        last_ = s;
        if (keepAll) steps_.push_back(s);
    }
    void clear() {
        steps_.clear();
        count_ = 0;
    }
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const Step& back() const { return last_; }
    // The kept steps (every step when keepAll).
    const Step& operator[](size_t i) const { return steps_[i]; }
    std::vector<Step>::const_iterator begin() const { return steps_.begin(); }
    std::vector<Step>::const_iterator end() const { return steps_.end(); }
    operator const std::vector<Step>&() const { return steps_; }

private:
    std::vector<Step> steps_;
    size_t count_ = 0;
    Step last_{0.0, 0};
};

} // namespace vxr
