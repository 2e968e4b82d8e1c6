#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <new>
#include <vector>

namespace huestrip {

// The handle request that asks AllocateObject for a new dynamic handle. It
// names no object itself.
inline constexpr std::int64_t kNewHandle = -1;

// Maps handles to the records of one kind of object (files, images).
//
// Numbered handles are slot indices chosen by the caller. Dynamic handles are
// handed out by the registry from a range far above any slot index, are never
// reused, and are looked up in a table: a value that is not a live handle
// gives no record, and no handle value is ever taken for an address.
//
// `Record` is value-initialised when handed out and counts as live while its
// IsLive() is true.
template <typename Record>
class ObjectRegistry {
 public:
  using FreeRoutine = void (*)(std::int64_t handle);

  struct Allocation {
    std::int64_t handle = 0;  // 0 when nothing could be allocated
    Record* record = nullptr;
  };

  ObjectRegistry(std::int32_t growthStep, FreeRoutine freeRoutine)
      : growthStep_(growthStep > 0 ? growthStep : 1), freeRoutine_(freeRoutine), slots_(growthStep_) {}

  ObjectRegistry(const ObjectRegistry&) = delete;
  ObjectRegistry& operator=(const ObjectRegistry&) = delete;

  Allocation AllocateObject(std::int64_t request) {
    if (request == kNewHandle) return AllocateDynamic();
    if (request < 0 || request >= kFirstDynamicHandle) return {};
    const auto slot = static_cast<std::size_t>(request);
    if (slot >= slots_.size()) {
      try {
        slots_.resize(slot + static_cast<std::size_t>(growthStep_));
      } catch (const std::exception&) {
        return {};
      }
    }
    std::unique_ptr<Record>& held = slots_[slot];
    if (held) {
      // A live object in the slot is freed first; its record is then reused.
      if (held->IsLive() && freeRoutine_ != nullptr) freeRoutine_(request);
      *held = Record{};
      return {request, held.get()};
    }
    held = MakeRecord();
    if (!held) return {};
    return {request, held.get()};
  }

  Record* LookupObject(std::int64_t handle) const {
    Record* candidate = nullptr;
    if (handle >= 0 && handle < Capacity()) {
      candidate = slots_[static_cast<std::size_t>(handle)].get();
    } else if (const auto found = dynamicRecords_.find(handle); found != dynamicRecords_.end()) {
      candidate = found->second.get();
    }
    return candidate != nullptr && candidate->IsLive() ? candidate : nullptr;
  }

  void ReleaseObject(std::int64_t handle) {
    if (handle >= 0 && handle < Capacity()) {
      if (auto& held = slots_[static_cast<std::size_t>(handle)]) *held = Record{};
      return;
    }
    dynamicRecords_.erase(handle);
  }

  // Frees every live object through the free routine: numbered ones in
  // ascending order, then dynamic ones from the newest to the oldest.
  void FreeAllObjects() {
    if (freeRoutine_ == nullptr) return;
    for (std::int64_t slot = 0; slot < Capacity(); ++slot) {
      const auto& held = slots_[static_cast<std::size_t>(slot)];
      if (held && held->IsLive()) freeRoutine_(slot);
    }
    while (!dynamicRecords_.empty()) {
      const std::int64_t newest = dynamicRecords_.rbegin()->first;
      freeRoutine_(newest);
      // The free routine gives the record back; one that was not live (or
      // whose routine forgot) must not stop the walk.
      dynamicRecords_.erase(newest);
    }
  }

  std::int64_t Capacity() const { return static_cast<std::int64_t>(slots_.size()); }
  std::size_t DynamicCount() const { return dynamicRecords_.size(); }

 private:
  // Far above any slot table that memory could hold, so the two kinds of
  // handle never meet.
  static constexpr std::int64_t kFirstDynamicHandle = std::int64_t{1} << 48;

  static std::unique_ptr<Record> MakeRecord() {
    try {
      return std::make_unique<Record>();
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }

  Allocation AllocateDynamic() {
    auto record = MakeRecord();
    if (!record) return {};
    const std::int64_t handle = nextDynamicHandle_++;
    Record* raw = record.get();
    try {
      dynamicRecords_.emplace(handle, std::move(record));
    } catch (const std::exception&) {
      return {};
    }
    return {handle, raw};
  }

  std::int32_t growthStep_;
  FreeRoutine freeRoutine_;
  std::vector<std::unique_ptr<Record>> slots_;
  // Ordered by handle, and handles only grow: the last entry is the newest.
  std::map<std::int64_t, std::unique_ptr<Record>> dynamicRecords_;
  std::int64_t nextDynamicHandle_ = kFirstDynamicHandle;
};

}  // namespace huestrip
