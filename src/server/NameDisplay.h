#pragma once
// Names from records as the pages show them: a long name cut and marked, and names that look
// alike (the same letters but for case, digits for letters, invisible characters or Cyrillic
// and Greek look-alikes of Latin letters) found, so the pages can tell them apart.

#include <set>
#include <string>
#include <vector>

namespace trelvik {

// Names longer than this many characters are cut.
inline constexpr size_t NAMESHOWN = 60;

// Name as HTML: escaped, and when longer than NAMESHOWN characters its first NAMESHOWN - 1
// characters and "…" in a span whose title holds the whole name.
std::string NameHtml(const std::string& Name);

// What Name looks like: lower case, 0 as o, 1 and i as l, invisible characters dropped,
// Cyrillic and Greek letters that look Latin as those letters.
std::string NameSkeleton(const std::string& Name);

// Of Names (any repeats), the skeletons shared by names that differ, or by one name that stands
// for more than one thing (Ids differ): a page marks each such name with its SHA-256.
std::set<std::string> LookAlikeSkeletons(
    const std::vector<std::pair<std::string, std::string>>& NamesAndIds);

}  // namespace trelvik
