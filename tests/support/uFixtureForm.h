#pragma once

// Reading the queries and forms that fixture servers receive: percent-decoding and the pairs of a
// "key=value&..." text in their order.

#include <string>
#include <utility>
#include <vector>

using TFixturePairs = std::vector<std::pair<std::string, std::string>>;

// Text with every valid "%XX" decoded ("+" stays as it is).
std::string FixtureDecode(const std::string &Text);
// The decoded pairs of a query or form, in order; a piece without "=" has an empty value.
TFixturePairs FixturePairs(const std::string &Text);
// The keys of List joined with ",".
std::string FixtureKeys(const TFixturePairs &List);
// The value of the first pair named Key, or empty.
std::string FixtureValue(const TFixturePairs &List, const std::string &Key);
