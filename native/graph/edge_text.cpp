#include "graph/edge_text.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>

namespace velt::graph {
namespace {

// Numbers distinct texts in order of first appearance. Node names are most
// often plain decimal numbers: those below a bound are looked up by value in a
// table (one memory access); other texts in an open-addressing hash table whose
// slots hold the text's place, so that a lookup touches the slot and the text.
// A plain number's text is its only spelling, so the two tables never hold one
// name twice.
class TextNumbers {
 public:
  TextNumbers(std::vector<std::string_view>& texts, std::size_t direct_limit)
      : texts_(texts), direct_limit_(direct_limit) {
    grow(1024);
  }

  std::int64_t of(std::string_view text) {
    std::uint64_t value = 0;
    if (plain_number(text, value) && value < direct_limit_) {
      if (value >= direct_.size()) {
        direct_.resize(std::min<std::size_t>(direct_limit_, std::max<std::size_t>(
                                                                 2 * direct_.size(), value + 1)),
                       -1);
      }
      std::int32_t& number = direct_[value];
      if (number < 0) number = add(text);
      return number;
    }
    return hashed(text);
  }

 private:
  struct Slot {
    std::uint64_t hash;
    const char* data;
    std::uint32_t size;
    std::int32_t number;  // -1: empty
  };

  // Decimal digits without a leading zero (except "0" itself), below 10^18.
  static bool plain_number(std::string_view text, std::uint64_t& value) {
    if (text.empty() || text.size() > 18 || (text[0] == '0' && text.size() > 1)) return false;
    for (char c : text) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
  }

  std::int32_t add(std::string_view text) {
    texts_.push_back(text);
    return static_cast<std::int32_t>(texts_.size() - 1);
  }

  std::int32_t hashed(std::string_view text) {
    const std::uint64_t hash = std::hash<std::string_view>{}(text);
    std::size_t slot = hash & mask_;
    while (true) {
      Slot& s = slots_[slot];
      if (s.number < 0) {
        s = {hash, text.data(), static_cast<std::uint32_t>(text.size()), add(text)};
        const std::int32_t number = s.number;
        if (2 * ++used_ > slots_.size()) grow(2 * slots_.size());
        return number;
      }
      if (s.hash == hash && std::string_view(s.data, s.size) == text) return s.number;
      slot = (slot + 1) & mask_;
    }
  }

  void grow(std::size_t size) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(size, Slot{0, nullptr, 0, -1});
    mask_ = size - 1;
    for (const Slot& s : old) {
      if (s.number < 0) continue;
      std::size_t slot = s.hash & mask_;
      while (slots_[slot].number >= 0) slot = (slot + 1) & mask_;
      slots_[slot] = s;
    }
  }

  std::vector<std::string_view>& texts_;
  std::size_t direct_limit_;
  std::vector<std::int32_t> direct_;
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t used_ = 0;
};

}  // namespace

std::optional<EdgeText> split_edge_text(std::string_view body, char delimiter,
                                        std::size_t columns, std::size_t source,
                                        std::size_t target, long weight) {
  if (body.find('"') != std::string_view::npos || body.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  // Texts too long for a slot, or more of them than an int numbers, are left
  // to the row-by-row reader.
  if (body.size() >= (std::size_t{1} << 31)) return std::nullopt;
  EdgeText text;
  // About one line per 16 bytes in a typical edge list; only a hint, and the
  // bound of the by-value table (4 bytes an entry, at most a quarter of the text).
  const std::size_t expected_rows = body.size() / 16 + 1;
  TextNumbers labels(text.labels, std::min<std::size_t>(expected_rows * 4, std::size_t{1} << 26));
  TextNumbers weights(text.weight_texts, 1024);
  text.sources.reserve(expected_rows);
  text.targets.reserve(expected_rows);
  std::vector<std::string_view> fields;
  fields.reserve(columns + 1);
  std::size_t start = 0;
  while (start < body.size()) {
    std::size_t end = body.find('\n', start);
    if (end == std::string_view::npos) end = body.size();
    std::string_view line = body.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find('\r') != std::string_view::npos) return std::nullopt;
    if (line.empty()) continue;
    fields.clear();
    std::size_t from = 0;
    while (true) {
      const std::size_t cut = line.find(delimiter, from);
      fields.push_back(line.substr(from, cut == std::string_view::npos ? line.npos : cut - from));
      if (cut == std::string_view::npos || fields.size() > columns) break;
      from = cut + 1;
    }
    if (fields.size() != columns || fields[source].empty() || fields[target].empty()) {
      return std::nullopt;
    }
    text.sources.push_back(labels.of(fields[source]));
    text.targets.push_back(labels.of(fields[target]));
    if (weight >= 0) {
      text.weight_codes.push_back(weights.of(fields[static_cast<std::size_t>(weight)]));
    }
  }
  return text;
}

}  // namespace velt::graph
