#pragma once

#include <string>

namespace lumo::testing {

// Compares two XML documents as trees: element names with their resolved
// namespaces, attributes regardless of order, text, and children in order.
// Whitespace-only text between child elements is layout and is ignored.
// Returns an empty text when they are equal, else where they differ.
std::string xmlTreeDiff(const std::string& expected, const std::string& actual);

}  // namespace lumo::testing
