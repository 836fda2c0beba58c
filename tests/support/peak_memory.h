// Test helper: how far this process's resident memory rose above where it stood when measuring
// began. The kernel's high-water mark is reset first, so earlier work in the process is not seen.
#pragma once

#include <cstddef>
#include <fstream>
#include <stdexcept>
#include <string>

namespace zok_test {

class PeakMemory {
public:
  PeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
    start_ = field_kib("VmRSS:");
  }

  // Bytes the peak rose above the start.
  std::size_t growth() const {
    const std::size_t peak = field_kib("VmHWM:");
    return peak > start_ ? (peak - start_) * 1024 : 0;
  }

private:
  static std::size_t field_kib(const std::string& name) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.starts_with(name)) return std::stoul(line.substr(name.size()));
    throw std::runtime_error("no " + name + " in /proc/self/status");
  }

  std::size_t start_ = 0;
};

} // namespace zok_test
