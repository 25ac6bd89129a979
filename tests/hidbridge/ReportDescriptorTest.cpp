// The top-level collections of report descriptors, as Windows would list
// them, from hand-written descriptors.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "backends/ReportDescriptor.h"

namespace {

using Collections = std::vector<TopLevelCollection>;

// One descriptor with the answer expected of the parser. The three members are filled in this
// order by the brace lists in the instantiation below.
struct DescriptorCase {
  // Ends up as the last part of the test's name, so it must be unique in the list and hold only
  // letters, digits and underscores, as gtest requires.
  const char* what;
  std::vector<uint8_t> descriptor;
  // An empty list and nullopt are different answers: the case "empty" expects a valid descriptor
  // with no collections, while a cut or unbalanced one expects nullopt.
  std::optional<Collections> collections;  // nullopt: malformed
};

class Descriptor : public ::testing::TestWithParam<DescriptorCase> {};

// Runs once for each DescriptorCase in the instantiation, so a new case needs only a new entry
// there.
TEST_P(Descriptor, GivesTheTopLevelCollections) {
  const DescriptorCase& c = GetParam();
  // The comparison covers the order too: "two_top_level_collections" must give {0x0001, 2} before
  // {0xFF00, 1}. For the case "empty" the size is 0 and data() may be null, so the parser must not
  // read through the pointer then.
  EXPECT_EQ(TopLevelCollections(c.descriptor.data(), c.descriptor.size()), c.collections);
}

// Pieces of the instruments' descriptor: 63 bytes in, 63 bytes out.
#define VENDOR_REPORTS 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x3F, 0x09, 0x01, 0x81, 0x02, \
                       0x09, 0x01, 0x91, 0x02

// The malformed cases stand at the end. Several of them hold a complete collection before the bad
// spot, as "short_item_cut" does, and still expect nullopt: what was found before the fault is not
// handed out. "collection_left_open" is "vendor_usage_1" without its closing 0xC0, and
// "end_without_collection" has one 0xC0 too many. A collection without a usage of its own is not
// malformed; it is listed with usage 0.
INSTANTIATE_TEST_SUITE_P(
    Descriptors, Descriptor,
    ::testing::Values(
        DescriptorCase{"vendor_usage_1", {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, VENDOR_REPORTS, 0xC0},
                       Collections{{0xFF00, 1}}},
        // hidapi lists the nested collection as well; it is no device of its own.
        DescriptorCase{"vendor_usage_2_with_usage_1_nested",
                       {0x06, 0x00, 0xFF, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x02, VENDOR_REPORTS, 0xC0, 0xC0},
                       Collections{{0xFF00, 2}}},
        DescriptorCase{"generic_desktop_pointer",
                       {0x05, 0x01, 0x09, 0x01, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x00, 0x05, 0x09, 0x19, 0x01, 0x29,
                        0x03, 0x95, 0x03, 0x75, 0x01, 0x81, 0x02, 0xC0, 0xC0},
                       Collections{{0x0001, 1}}},
        DescriptorCase{"two_top_level_collections",
                       {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x85, 0x01, 0x81, 0x02, 0xC0, 0x06, 0x00, 0xFF, 0x09,
                        0x01, 0xA1, 0x01, 0x85, 0x02, VENDOR_REPORTS, 0xC0},
                       Collections{{0x0001, 2}, {0xFF00, 1}}},
        // Long items are passed over whole, even when their data looks like items.
        DescriptorCase{"long_items",
                       {0xFE, 0x03, 0xF0, 0xA1, 0x01, 0xC0, 0x06, 0x00, 0xFF, 0xFE, 0x00, 0xF1, 0x09, 0x01, 0xA1,
                        0x01, 0xFE, 0x02, 0xF2, 0xC0, 0xC0, VENDOR_REPORTS, 0xC0},
                       Collections{{0xFF00, 1}}},
        DescriptorCase{"usage_with_its_own_page", {0x05, 0x01, 0x0B, 0x01, 0x00, 0x00, 0xFF, 0xA1, 0x01, 0xC0},
                       Collections{{0xFF00, 1}}},
        DescriptorCase{"page_kept_by_push_and_pop",
                       {0x06, 0x00, 0xFF, 0xA4, 0x05, 0x01, 0xB4, 0x09, 0x01, 0xA1, 0x01, 0xC0},
                       Collections{{0xFF00, 1}}},
        DescriptorCase{"first_usage_names_the_collection",
                       {0x06, 0x00, 0xFF, 0x09, 0x01, 0x09, 0x02, 0xA1, 0x01, 0xC0}, Collections{{0xFF00, 1}}},
        // A usage before an Input item belongs to that item, not to the collection after it.
        DescriptorCase{"usage_spent_by_a_main_item",
                       {0x06, 0x00, 0xFF, 0x09, 0x01, 0x81, 0x02, 0xA1, 0x01, 0xC0}, Collections{{0xFF00, 0}}},
        DescriptorCase{"empty", {}, Collections{}},
        DescriptorCase{"short_item_cut", {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0xC0, 0x06, 0x00}, std::nullopt},
        DescriptorCase{"four_byte_item_cut", {0x0B, 0x01, 0x00, 0x00}, std::nullopt},
        DescriptorCase{"long_item_header_cut", {0x06, 0x00, 0xFF, 0xFE, 0x05}, std::nullopt},
        DescriptorCase{"long_item_data_cut", {0xFE, 0x05, 0xF0, 0x01, 0x02}, std::nullopt},
        DescriptorCase{"collection_left_open", {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, VENDOR_REPORTS},
                       std::nullopt},
        DescriptorCase{"end_without_collection", {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0xC0, 0xC0},
                       std::nullopt},
        DescriptorCase{"pop_without_push", {0xB4, 0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0xC0}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
