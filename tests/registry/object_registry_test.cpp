/*
 * Checks how ObjectRegistry hands out, finds and frees objects, under numbered handles picked by
 * the caller and dynamic ones requested with kNewHandle. The fixture gives it FreeThing as free
 * routine, which logs each handle in `freed` and then releases it, so tests read the order of
 * freeing from that log. Being a plain function, FreeThing reaches the registry through
 * registryUnderTest, which the fixture sets and clears around each test.
 */
#include "registry/object_registry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace huestrip {
namespace {

struct Thing {
  // Zero means not live, so a zero-filled record stays unfound until a value is set.
  int value = 0;
  bool IsLive() const { return value != 0; }
};

// The free routine of the registry under test, which records the order in
// which it is called.
ObjectRegistry<Thing>* registryUnderTest = nullptr;
std::vector<std::int64_t> freed;

void FreeThing(std::int64_t handle) {
  freed.push_back(handle);
  registryUnderTest->ReleaseObject(handle);
}

class ObjectRegistryTest : public testing::Test {
 protected:
  ObjectRegistryTest() {
    // The member is already built when this body runs, so its address is valid.
    registryUnderTest = &registry;
    freed.clear();
  }
  ~ObjectRegistryTest() override { registryUnderTest = nullptr; }

  // `value` must not be zero, or LookupObject would not find the new object.
  std::int64_t Make(std::int64_t request, int value) {
    const auto allocation = registry.AllocateObject(request);
    EXPECT_NE(allocation.record, nullptr);
    EXPECT_EQ(allocation.record->value, 0) << "records are handed out zero-filled";
    allocation.record->value = value;
    return allocation.handle;
  }

  ObjectRegistry<Thing> registry{16, FreeThing};
};

TEST_F(ObjectRegistryTest, LookupFindsOnlyLiveObjects) {
  const std::int64_t dynamic = Make(kNewHandle, 7);
  // Above the slot numbers, so a dynamic handle cannot be mistaken for a numbered one.
  EXPECT_GT(dynamic, registry.Capacity());
  ASSERT_NE(registry.LookupObject(dynamic), nullptr);
  EXPECT_EQ(registry.LookupObject(dynamic)->value, 7);

  EXPECT_EQ(registry.LookupObject(0), nullptr);
  EXPECT_EQ(registry.LookupObject(5), nullptr) << "a slot never used";
  EXPECT_EQ(registry.LookupObject(kNewHandle), nullptr);
  // Values near a live handle, or that look like addresses, are no handles.
  EXPECT_EQ(registry.LookupObject(dynamic + 1), nullptr);
  EXPECT_EQ(registry.LookupObject(reinterpret_cast<std::intptr_t>(registry.LookupObject(dynamic))), nullptr);

  Make(3, 9);
  EXPECT_EQ(registry.LookupObject(3)->value, 9);
  registry.ReleaseObject(3);
  EXPECT_EQ(registry.LookupObject(3), nullptr) << "a released numbered handle";

  registry.ReleaseObject(dynamic);
  EXPECT_EQ(registry.LookupObject(dynamic), nullptr) << "a released dynamic handle";
  EXPECT_NE(Make(kNewHandle, 1), dynamic) << "dynamic handles are never reused";
}

TEST_F(ObjectRegistryTest, FreeAllGoesNumberedAscendingThenDynamicNewestFirst) {
  const std::int64_t first = Make(kNewHandle, 1);
  Make(9, 1);
  const std::int64_t second = Make(kNewHandle, 1);
  Make(2, 1);
  Make(4, 1);
  registry.ReleaseObject(4);  // no longer live: not freed again
  const std::int64_t third = Make(kNewHandle, 1);

  registry.FreeAllObjects();
  EXPECT_EQ(freed, (std::vector<std::int64_t>{2, 9, third, second, first}));
  EXPECT_EQ(registry.DynamicCount(), 0u);
  for (const std::int64_t handle : {first, second, third, std::int64_t{2}, std::int64_t{9}})
    EXPECT_EQ(registry.LookupObject(handle), nullptr);
}

TEST_F(ObjectRegistryTest, ReusingALiveSlotFreesItsObjectFirst) {
  Make(5, 11);
  // Bypasses Make, so the record is seen as handed out: the old 11 is gone.
  const auto again = registry.AllocateObject(5);
  EXPECT_EQ(freed, (std::vector<std::int64_t>{5}));
  ASSERT_NE(again.record, nullptr);
  EXPECT_EQ(again.record->value, 0);
  EXPECT_EQ(again.handle, 5);
}

TEST_F(ObjectRegistryTest, SlotTableGrowsBeyondTheRequest) {
  EXPECT_EQ(registry.Capacity(), 16);
  // Slots 0 to 15 exist, so 16 is the first to need growth. The new capacity is the request plus
  // 16: 16 + 16 = 32, then 100 + 16 = 116.
  Make(16, 1);
  EXPECT_EQ(registry.Capacity(), 32);
  Make(100, 1);
  EXPECT_EQ(registry.Capacity(), 116);
  EXPECT_EQ(registry.LookupObject(100)->value, 1);
  EXPECT_EQ(registry.AllocateObject(-2).record, nullptr) << "negative requests other than -1";
}

}  // namespace
}  // namespace huestrip
