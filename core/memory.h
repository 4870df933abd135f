// Large buffers: how fresh memory is asked for.
#pragma once

#include <cstddef>

namespace vorn {

// Asks the system to back the whole 2 MB blocks inside [data, data + size) with huge pages, so a
// buffer of a hundred megabytes is mapped in a few dozen page faults instead of tens of thousands
// (on virtual machines each fault of fresh memory can cost tens of microseconds). Only advice:
// nothing happens where the system does not support it.
void advise_huge_pages(void* data, std::size_t size);

}  // namespace vorn
