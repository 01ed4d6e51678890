/*
 * Folds the relationship list into distinct entries by the pointers of their forms and fields,
 * then maps forms to positions in that vector, which hold only while its order stays unchanged.
 */
#include "dictionary/relationship_groups.h"

#include <array>
#include <functional>

#include "dictionary/model.h"

namespace veltrana {

namespace {

// The forms and linking fields of both sides, in record order.
using TRelationshipKey = std::array<const void*, 8>;

// Side names and warnings stay out of the key, so records differing only there count as one, while
// swapping two different sides gives another key.
TRelationshipKey KeyOf(const TRelationship& r) {
  TRelationshipKey key{};
  for (int s = 0; s < 2; ++s) {
    key[static_cast<std::size_t>(s * 4)] = r.Components[s].Form;
    for (int j = 0; j < 3; ++j) key[static_cast<std::size_t>(s * 4 + 1 + j)] = r.Components[s].Fields[j];
  }
  return key;
}

struct TKeyHash {
  std::size_t operator()(const TRelationshipKey& key) const {
    std::size_t h = 0;
    for (const void* p : key) h = h * 1000003u ^ std::hash<const void*>()(p);
    return h;
  }
};

}  // namespace

std::vector<TDistinctRelationship> DistinctRelationships(TDEInfoRec& db) {
  std::vector<TDistinctRelationship> distinct;
  std::unordered_map<TRelationshipKey, std::size_t, TKeyHash> seen;
  for (const TRelationship* r = db.GetRelationships(); r; r = r->Next.get()) {
    // The size before the push is the position a new entry gets; a repeat finds the position
    // stored first.
    const auto [at, added] = seen.try_emplace(KeyOf(*r), distinct.size());
    if (added)
      distinct.push_back({r, 1});
    else
      ++distinct[at->second].Records;
  }
  return distinct;
}

std::unordered_map<const TFormRec*, std::vector<std::size_t>> RelationshipsByForm(
    const std::vector<TDistinctRelationship>& relationships) {
  std::unordered_map<const TFormRec*, std::vector<std::size_t>> byForm;
  for (std::size_t i = 0; i < relationships.size(); ++i) {
    const TRelationship& r = *relationships[i].Relationship;
    for (int s = 0; s < 2; ++s) {
      const TFormRec* form = r.Components[s].Form;
      // Without the second test, a relationship of a form with itself would list its position
      // twice.
      if (!form || (s == 1 && r.Components[0].Form == form)) continue;
      byForm[form].push_back(i);
    }
  }
  return byForm;
}

}  // namespace veltrana
