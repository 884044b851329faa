/*
 * Checks both renderings of DescriptorPrinter. One hand-built descriptor covers nesting, a usage
 * range, a listed array, physical and unit values, and a field outside any collection. A second
 * test covers the JSON of a descriptor with no fields.
 */
#include "tools/hidinfo/DescriptorPrinter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltrix::tools::hidinfo {
namespace {

// A parse failure is recorded with the parser's message, and an empty descriptor is returned so
// that the comparison still runs and shows the difference.
hid::ReportDescriptor Parse(const std::vector<std::uint8_t>& bytes) {
  std::string error;
  auto d = hid::ReportDescriptor::Parse(bytes, &error);
  EXPECT_TRUE(d) << error;
  return d ? *d : hid::ReportDescriptor{};
}

// An application collection with a signed value in a physical collection,
// a button range, a listed array and a field outside any collection.
const std::vector<std::uint8_t> kSample = {
    0x05, 0x01, 0x09, 0x02, 0xA1, 0x01,                    // 0x01:0x02 application
    0x85, 0x07,                                            //   report 7
    0x09, 0x01, 0xA1, 0x00,                                //   0x01:0x01 physical
    0x15, 0x81, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x01,        //     -127..127, 8 bits
    0x35, 0x9C, 0x45, 0x64, 0x65, 0x11, 0x55, 0x0E,        //     physical -100..100, unit 0x11, exp -2
    0x09, 0x30, 0x81, 0x06,                                //     X, input
    0xC0,                                                  //   end
    0x35, 0x00, 0x45, 0x00, 0x65, 0x00, 0x55, 0x00,        //   physical and unit cleared
    0x05, 0x09, 0x19, 0x01, 0x29, 0x03, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x03,
    0xB1, 0x02,                                            //   buttons 1..3, feature
    0x95, 0x05, 0xB1, 0x03,                                //   padding
    0xC0,                                                  // end
    0x85, 0x08, 0x05, 0x0C, 0x09, 0xE9, 0x09, 0xEA, 0x25, 0x02, 0x75, 0x08, 0x95, 0x01,
    0x91, 0x00,                                            // list array, output, no collection
};

// Fields appear in descriptor order, and the padding yields no object. Unit 0x11 prints as 17
// because every number is decimal. The listed array has usage 233, its first, while usages holds
// both. The input's collection_path runs from the application 0x01:0x02 inward to the physical
// 0x01:0x01.
TEST(DescriptorPrinterTest, JsonHasOneObjectPerField) {
  EXPECT_EQ(DescriptorPrinter::Json(Parse(kSample)),
            "[\n"
            "{\"report_type\": \"input\", \"report_id\": 7, \"usage_page\": 1, \"usage\": 48, "
            "\"collection_path\": [[1, 2], [1, 1]], \"report_size\": 8, \"report_count\": 1, "
            "\"logical_min\": -127, \"logical_max\": 127, \"physical_min\": -100, \"physical_max\": 100, "
            "\"unit\": 17, \"unit_exponent\": -2, \"constant\": false, \"variable\": true},\n"
            "{\"report_type\": \"feature\", \"report_id\": 7, \"usage_page\": 9, \"usage_min\": 1, \"usage_max\": 3, "
            "\"collection_path\": [[1, 2]], \"report_size\": 1, \"report_count\": 3, "
            "\"logical_min\": 0, \"logical_max\": 1, \"physical_min\": 0, \"physical_max\": 0, "
            "\"unit\": 0, \"unit_exponent\": 0, \"constant\": false, \"variable\": true},\n"
            "{\"report_type\": \"output\", \"report_id\": 8, \"usage_page\": 12, \"usage\": 233, \"usages\": [233, 234], "
            "\"collection_path\": [], \"report_size\": 8, \"report_count\": 1, "
            "\"logical_min\": 0, \"logical_max\": 2, \"physical_min\": 0, \"physical_max\": 0, "
            "\"unit\": 0, \"unit_exponent\": 0, \"constant\": false, \"variable\": false}\n"
            "]\n");
}

TEST(DescriptorPrinterTest, JsonOfADescriptorWithoutFieldsIsAnEmptyArray) {
  // Parsing no bytes gives a descriptor with no fields, and for that Json closes the bracket on
  // the same line.
  EXPECT_EQ(DescriptorPrinter::Json(Parse({})), "[]\n");
}

TEST(DescriptorPrinterTest, TreeNestsFieldsUnderTheirCollections) {
  // The field outside any collection prints first, with no indent, because the root's fields come
  // before its children. Inside the application the feature field comes before the physical
  // collection, even though the descriptor declares that collection first, since fields print
  // before child collections. Every report here holds one byte of data, which for the feature
  // report is the three button bits plus padding, and the ID byte makes two.
  EXPECT_EQ(DescriptorPrinter::Tree(Parse(kSample)),
            "output report 8: usages 0x000C:{0x00E9,0x00EA}, bits 0+8x1, logical 0..2, array\n"
            "collection 0x0001:0x0002 application\n"
            "  feature report 7: usages 0x0009:0x0001..0x0003, bits 0+1x3, logical 0..1\n"
            "  collection 0x0001:0x0001 physical\n"
            "    input report 7: usage 0x0001:0x0030, bits 0+8x1, logical -127..127, physical -100..100, "
            "unit 0x0011 exponent -2, signed\n"
            "reports (numbered):\n"
            "  input 7: 2 bytes with the ID byte\n"
            "  output 8: 2 bytes with the ID byte\n"
            "  feature 7: 2 bytes with the ID byte\n");
}

}  // namespace
}  // namespace veltrix::tools::hidinfo
