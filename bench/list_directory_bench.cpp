// list_directory of a folder of 100 000 Markdown files (one call at offset 0, which lists
// and sorts the whole folder), against `find -maxdepth 1 | sort` of the same folder.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <random>

#include "bench_support.h"
#include "velinor/file_service.h"
#include "velinor/platform/file_system.h"

namespace {

constexpr int file_count = 100'000;

std::string reply_text(const velinor::DirectoryPage& page) {
  nlohmann::ordered_json json;
  json["entries"] = nlohmann::ordered_json::array();
  for (const auto& entry : page.entries) {
    json["entries"].push_back(
        {{"name", entry.name}, {"path", entry.path}, {"isDirectory", entry.is_directory}});
  }
  json["total"] = page.total;
  json["nextOffset"] = page.next_offset ? nlohmann::ordered_json(*page.next_offset) : nullptr;
  return json.dump();
}

}  // namespace

int main(int argc, char** argv) {
  velinor::bench::ScratchFolder folder;
  // Mixed letter case, created in shuffled order, one name in ten with accented letters so
  // that the full Unicode lower-casing is on the measured path too.
  std::vector<int> order(file_count);
  for (int i = 0; i < file_count; ++i) order[static_cast<std::size_t>(i)] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(20261216));
  for (const int i : order) {
    char name[64];
    std::snprintf(name, sizeof name,
                  i % 10 == 0 ? "%s/Ação-%06d.md"
                  : i % 2     ? "%s/Nota-%06d.md"
                              : "%s/guia-%06d.md",
                  folder.path().c_str(), i);
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      std::perror(name);
      return 1;
    }
    ::close(fd);
  }

  velinor::platform::PosixFileSystem file_system;
  velinor::FileService service(file_system);
  const std::uint64_t id = velinor::bench::open_scratch_workspace(service, folder.path());

  benchmark::RegisterBenchmark("list_directory/100000",
                               [&service, id](benchmark::State& state) {
                                 for (auto _ : state) {
                                   auto page = service.list_directory(id, "", 0);
                                   if (!page || page->total != file_count) {
                                     state.SkipWithError("the listing is wrong");
                                     return;
                                   }
                                   benchmark::DoNotOptimize(reply_text(*page));
                                 }
                               })
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  const std::string command =
      "find " + velinor::bench::shell_quoted(folder.path()) + " -maxdepth 1 | LC_ALL=C.UTF-8 sort";
  benchmark::RegisterBenchmark("find+sort/100000",
                               [command](benchmark::State& state) {
                                 for (auto _ : state) velinor::bench::run_shell(command);
                               })
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);

  benchmark::Initialize(&argc, argv);
  velinor::bench::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  velinor::bench::print_ratios(reporter, {{"list_directory/100000", "find+sort/100000", 3.0}});
  benchmark::Shutdown();
  return 0;
}
