// Any history.json loads, saves and loads again to the same entries, totals, count and
// daily figures, and the second save writes the same bytes as the first; never more
// entries than the capacity. A file that does not read is set aside, not lost.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "history/history_store.h"
#include "records/json_write.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using namespace quorbel;
namespace fs = std::filesystem;

using quorbel::fuzz::check;

constexpr std::size_t kCapacity = 6;

std::string figures(const history::HistoryStore& store) {
  return records::write_compact(history::history_list(store)) + "|" +
         records::write_compact(history::history_totals(store)) + "|" +
         std::to_string(history::history_total_count(store)) + "|" +
         records::write_compact(history::history_daily_stats(store));
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::size_t files_in(const fs::path& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Memory-backed when the system has it: every run saves twice, each with a sync.
  static const fs::path dir =
      (fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path()) /
      ("history_file_fuzz_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path path = dir / "history.json";
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }

  auto first = history::history_load(path, kCapacity);
  check(history::history_list(*first).size() <= kCapacity);
  const std::string loaded = figures(*first);
  history::history_persist(*first);
  const std::string saved = read_all(path);
  // Besides the new file at most one: the input set aside as it was.
  check(files_in(dir) <= 2);
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path() != path)
      check(read_all(e.path()) == std::string_view(reinterpret_cast<const char*>(data), size));
  }

  auto second = history::history_load(path, kCapacity);
  check(figures(*second) == loaded);
  history::history_persist(*second);
  check(read_all(path) == saved);
  fs::remove_all(dir);
  return 0;
}
