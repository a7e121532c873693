/*
 * Turns a method's name, in any of its accepted spellings, into the enum value.
 */
#include "fitting/inference_method.hpp"

#include <cctype>
#include <stdexcept>

namespace velt::fitting {

InferenceMethod resolve_method(const std::string& name) {
  std::string key = name;
  for (char& c : key) {
    // "Merge_Split" becomes "merge-split". The unsigned char cast matters because tolower is
    // undefined for negative values other than EOF.
    c = c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (key == "single-node") return InferenceMethod::single_node;
  if (key == "merge-split") return InferenceMethod::merge_split;
  throw std::invalid_argument("unknown method '" + name + "'. Accepted: single-node, merge-split");
}

}  // namespace velt::fitting
