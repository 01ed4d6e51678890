// Relationships as the outputs show them: records that say the same thing
// (the same two sides, the same linking fields) are one relationship, and
// how many records said it is kept. Every output that draws or writes the
// relationships (the target scripts, the diagram, the data dictionary page,
// the conversion report) takes them from here, so that a file repeating one
// record thousands of times costs them no more than one pass over it.
#pragma once

#include <cstddef>
#include <unordered_map>
#include <vector>

namespace veltrana {

class TDEInfoRec;
class TFormRec;
class TRelationship;

struct TDistinctRelationship {
  const TRelationship* Relationship = nullptr;  // the first record of its kind
  std::size_t Records = 1;                      // the records that say it, this one included
};

// Each relationship of db once, in the file order of its first record.
// Reads the relationships (their errors pass through).
std::vector<TDistinctRelationship> DistinctRelationships(TDEInfoRec& db);

// For each form, the positions in relationships of those naming it on
// either side (a relationship of a form with itself once), in order.
std::unordered_map<const TFormRec*, std::vector<std::size_t>> RelationshipsByForm(
    const std::vector<TDistinctRelationship>& relationships);

}  // namespace veltrana
