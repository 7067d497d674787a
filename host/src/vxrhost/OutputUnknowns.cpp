// The component search that finds a circuit's output unknowns.
#include "vxrhost/Analysis.h"

#include <algorithm>
#include <vector>

namespace vxr {

// The unknowns that depend on the rest of the circuit while nothing outside
// them depends on them (a model's monitor output with its branch, a
// controlled source's output node): the strongly connected components of the
// matrix pattern's dependency graph with an entry from another component in
// their rows and none of their columns in another component's rows.
const std::vector<char>& Simulator::outputUnknowns() {
    MatrixPattern& p = c_.pattern();
    const int n = c_.size();
    if (outputsVersion_ == p.version() && static_cast<int>(outputs_.size()) == n) return outputs_;
    outputsVersion_ = p.version();
    // depends[i]: the columns of row i (row i depends on those unknowns).
    std::vector<std::vector<int>> depends(n);
    for (int s = 0; s < p.size(); ++s)
        if (p.row(s) < n && p.col(s) < n && p.row(s) != p.col(s)) depends[p.row(s)].push_back(p.col(s));
    // Tarjan's components, iteratively.
    std::vector<int> index(n, -1), low(n, 0), comp(n, -1), stack, path;
    std::vector<size_t> next(n, 0);
    std::vector<char> onStack(n, 0);
    int counter = 0, components = 0;
    for (int root = 0; root < n; ++root) {
        if (index[root] >= 0) continue;
        path.push_back(root);
        index[root] = low[root] = counter++;
        stack.push_back(root);
        onStack[root] = 1;
        while (!path.empty()) {
            const int v = path.back();
            if (next[v] < depends[v].size()) {
                const int w = depends[v][next[v]++];
                if (index[w] < 0) {
                    index[w] = low[w] = counter++;
                    stack.push_back(w);
                    onStack[w] = 1;
                    path.push_back(w);
                } else if (onStack[w]) {
                    low[v] = std::min(low[v], index[w]);
                }
                continue;
            }
            path.pop_back();
            if (!path.empty()) low[path.back()] = std::min(low[path.back()], low[v]);
            if (low[v] == index[v]) {
                int w;
                do {
                    w = stack.back();
                    stack.pop_back();
                    onStack[w] = 0;
                    comp[w] = components;
                } while (w != v);
                ++components;
            }
        }
    }
    std::vector<char> dependsOnOthers(components, 0), othersDepend(components, 0);
    for (int r = 0; r < n; ++r)
        for (int c : depends[r])
            if (comp[r] != comp[c]) {
                dependsOnOthers[comp[r]] = 1;
                othersDepend[comp[c]] = 1;
            }
    outputs_.assign(n, 0);
    for (int i = 0; i < n; ++i) outputs_[i] = dependsOnOthers[comp[i]] && !othersDepend[comp[i]];
    return outputs_;
}

} // namespace vxr
