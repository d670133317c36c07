// Virtual mounts that came and went between the list the Manager knows and
// the one the host publishes after its change notice.
#include "server/device/mount_list_changes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zavtor {
namespace {

using Paths = std::vector<std::string>;

// Each case compares the known paths with the published ones. Arrivals come in published order and
// removals in known order. Paths match without regard to letter case, and a path published twice
// arrives once, in its first spelling.
TEST(CompareMountLists, ArrivalsAndRemovalsInTheirListsOrder) {
  struct Case {
    const char* what;
    Paths known, published, arrived, removed;
  } cases[] = {
      {"nothing known yet", {}, {"\\\\.\\pipe\\m_0", "\\\\.\\pipe\\m_1"},
       {"\\\\.\\pipe\\m_0", "\\\\.\\pipe\\m_1"}, {}},
      {"the host emptied its list", {"\\\\.\\pipe\\m_0", "\\\\.\\pipe\\m_1"}, {}, {},
       {"\\\\.\\pipe\\m_0", "\\\\.\\pipe\\m_1"}},
      {"one plugged, one unplugged", {"\\\\.\\pipe\\m_0", "\\\\.\\pipe\\m_1"},
       {"\\\\.\\pipe\\m_1", "\\\\.\\pipe\\m_2"}, {"\\\\.\\pipe\\m_2"}, {"\\\\.\\pipe\\m_0"}},
      {"unchanged", {"\\\\.\\pipe\\m_0"}, {"\\\\.\\pipe\\m_0"}, {}, {}},
      {"letter case is no change", {"\\\\.\\PIPE\\M_0"}, {"\\\\.\\pipe\\m_0"}, {}, {}},
      {"a path listed twice arrives once", {}, {"\\\\.\\pipe\\m_3", "\\\\.\\pipe\\M_3"},
       {"\\\\.\\pipe\\m_3"}, {}},
      {"a longer path is another path", {"\\\\.\\pipe\\m_1"}, {"\\\\.\\pipe\\m_10"},
       {"\\\\.\\pipe\\m_10"}, {"\\\\.\\pipe\\m_1"}},
  };
  for (const Case& c : cases) {
    // A longer path such as m_10 is a different path from m_1: the whole path must match, not just
    // its start.
    const MountListChanges changes = CompareMountLists(c.known, c.published);
    EXPECT_EQ(changes.arrived, c.arrived) << c.what;
    EXPECT_EQ(changes.removed, c.removed) << c.what;
  }
}

}  // namespace
}  // namespace zavtor
