// AddrEntry on its own: the name is replaced, not appended; subnets are
// copies, at most 32; GetSubnet answers only for the slots in use.
#include <gtest/gtest.h>

#include <string>

#include "AddrEntry.h"

namespace {

TEST(AddrEntry, SetNetNameReplacesTheNameWithACopy) {
  AddrEntry entry;
  EXPECT_EQ(entry.netName, nullptr);
  char name[] = "Lab";
  entry.SetNetName(name);
  name[0] = 'X';
  EXPECT_STREQ(entry.netName, "Lab");
  entry.SetNetName("Office");
  EXPECT_STREQ(entry.netName, "Office");
  entry.SetNetName(nullptr);
  EXPECT_EQ(entry.netName, nullptr);
}

TEST(AddrEntry, KeepsAtMost32SubnetsInOrder) {
  AddrEntry entry;
  for (int i = 0; i < 33; ++i) {
    std::string prefix = "10." + std::to_string(i) + ".";
    EXPECT_EQ(entry.AddSubnet(prefix.c_str()), i < 32 ? 0 : -1) << prefix;
  }
  EXPECT_EQ(entry.AddSubnet(nullptr), -1);
  EXPECT_EQ(entry.subnetCount, 32);
  struct {
    int slot;
    const char* want;  // null: no subnet there
  } rows[] = {{0, "10.0."}, {31, "10.31."}, {32, nullptr}, {-1, nullptr}, {1000, nullptr}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.slot);
    if (row.want == nullptr) {
      EXPECT_EQ(entry.GetSubnet(row.slot), nullptr);
    } else {
      EXPECT_STREQ(entry.GetSubnet(row.slot), row.want);
    }
  }
}

TEST(AddrEntry, GetSubnetOfAnEmptyEntryIsNull) {
  AddrEntry entry;
  EXPECT_EQ(entry.subnetCount, 0);
  EXPECT_EQ(entry.GetSubnet(0), nullptr);
  EXPECT_EQ(entry.AddSubnet("9.4."), 0);
  EXPECT_STREQ(entry.GetSubnet(0), "9.4.");
  EXPECT_EQ(entry.GetSubnet(1), nullptr);
}

}  // namespace
