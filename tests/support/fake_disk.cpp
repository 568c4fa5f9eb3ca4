/*
 * Answers free-space questions with chosen numbers and makes writes fail or run out of room,
 * passing the rest to the real disk.
 */
#include "support/fake_disk.h"

#include <algorithm>

namespace kenbey_test {

void FakeDisk::set_free_space(uint16_t clusters, uint16_t sectors_per_cluster,
                              uint16_t bytes_per_sector) {
  // Widened first, as three 16-bit factors can exceed 32 bits.
  const uint64_t available = uint64_t{clusters} * sectors_per_cluster * bytes_per_sector;
  space_answer = pc98::DiskSpace{available, available, bytes_per_sector, sectors_per_cluster};
}

pc98::DiskWrite FakeDisk::write(int file, const void* data, size_t count) {
  if (fail_with != pc98::DiskError::kNone) {
    ++failed_writes;
    return {0, fail_with};
  }
  if (!room) return real_.write(file, data, count);
  // With room for 100, a write of 150 stores 100, leaves 0 and reports kFull.
  const size_t fits = static_cast<size_t>(std::min<uint64_t>(count, *room));
  pc98::DiskWrite result = real_.write(file, data, fits);
  *room -= result.written;
  if (result.written == count) return result;
  ++failed_writes;
  if (result.error == pc98::DiskError::kNone) result.error = pc98::DiskError::kFull;
  return result;
}

}  // namespace kenbey_test
