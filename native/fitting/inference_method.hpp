// How a fit's chains move: the default single-node sampler, or the merge-split
// method that samples the full description length (sampler/merge_split.hpp).
#pragma once

#include <string>

namespace velt::fitting {

enum class InferenceMethod { single_node, merge_split };

// "single-node" or "merge-split" (case-insensitive, '_' read as '-'); throws
// std::invalid_argument for any other name.
InferenceMethod resolve_method(const std::string& name);

}  // namespace velt::fitting
