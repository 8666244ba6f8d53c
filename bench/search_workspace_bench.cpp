// search_workspace over a generated folder of 10 000 Markdown documents (100 MB, in 100
// folders), for a word one document in ten holds and for a word no document holds, against
// `rg -i -F -c` (ripgrep) on the same folder. The answer of the command is measured whole:
// every page for the word (each with its JSON), the one page for the missing word.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "bench_support.h"
#include "velinor/file_service.h"
#include "velinor/platform/file_system.h"
#include "velinor/workspace_search.h"

namespace {

constexpr int folder_count = 100;
constexpr int documents_per_folder = 100;
constexpr std::size_t document_size = 10'000;
constexpr const char* word = "Configuração";
constexpr const char* missing_word = "inexistente";

// Each document starts somewhere else in the manual, so no two are alike; one in ten gets the
// word in an upper-case spelling in a line of its own, to be found without case.
void write_documents(const std::string& root) {
  const std::string manual = velinor::bench::corpus_manual();
  const std::string source = velinor::bench::document_of_size(manual + manual, 2 * manual.size());
  std::mt19937 random(20261216);
  std::uniform_int_distribution<std::size_t> start(0, manual.size());
  for (int f = 0; f < folder_count; ++f) {
    char folder[32];
    std::snprintf(folder, sizeof folder, "/parte-%02d", f);
    std::filesystem::create_directory(root + folder);
    for (int d = 0; d < documents_per_folder; ++d) {
      // Cut on character boundaries: a document that is not UTF-8 would be skipped.
      const auto continues = [&](std::size_t at) {
        return (static_cast<unsigned char>(source[at]) & 0xC0) == 0x80;
      };
      std::size_t from = start(random);
      while (continues(from)) ++from;
      std::size_t to = from + document_size;
      while (continues(to)) --to;
      std::string text = source.substr(from, to - from);
      if (d % 10 == 3) {
        const std::size_t line_end = text.find('\n', text.size() / 2);
        text.insert(line_end == std::string::npos ? text.size() : line_end, "\nCONFIGURAÇÃO geral");
      }
      char name[64];
      std::snprintf(name, sizeof name, "%s/documento-%03d.md", folder, d);
      const std::string path = root + name;
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        std::perror(path.c_str());
        std::exit(1);
      }
      ::close(fd);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  velinor::bench::ScratchFolder folder;
  write_documents(folder.path());

  velinor::platform::PosixFileSystem file_system;
  velinor::FileService service(file_system);
  const std::uint64_t id = velinor::bench::open_scratch_workspace(service, folder.path());

  const auto search_all = [&service, id](benchmark::State& state, const char* query,
                                         std::size_t wanted) {
    for (auto _ : state) {
      std::size_t found = 0;
      std::uint64_t offset = 0;
      for (;;) {
        auto page = service.search_workspace(id, query, offset);
        if (!page || page->skipped != 0) {
          state.SkipWithError("the search failed");
          return;
        }
        benchmark::DoNotOptimize(velinor::json_text(*page));
        found += page->results.size();
        if (!page->next_offset) break;
        offset = *page->next_offset;
      }
      if (found != wanted) {
        state.SkipWithError("the search found the wrong documents");
        return;
      }
    }
  };
  const std::size_t holding = folder_count * documents_per_folder / 10;
  benchmark::RegisterBenchmark("search_workspace/word/first-page",
                               [&service, id](benchmark::State& state) {
                                 for (auto _ : state) {
                                   auto page = service.search_workspace(id, word, 0);
                                   if (!page) state.SkipWithError("the search failed");
                                   if (!page) return;
                                   benchmark::DoNotOptimize(velinor::json_text(*page));
                                 }
                               })
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("search_workspace/word/every-page", search_all, word, holding)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("search_workspace/missing", search_all, missing_word, 0)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);

  const std::string target = velinor::bench::shell_quoted(folder.path());
  for (const auto& [name, query] :
       {std::pair{"rg/word", word}, std::pair{"rg/missing", missing_word}}) {
    // rg exits with 1 when nothing matches; only a real failure (2) stops the run.
    const std::string command = std::string("rg -i -F -c ") + velinor::bench::shell_quoted(query) +
                                " " + target + "; test $? -lt 2";
    benchmark::RegisterBenchmark(name,
                                 [command](benchmark::State& state) {
                                   for (auto _ : state) velinor::bench::run_shell(command);
                                 })
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }

  benchmark::Initialize(&argc, argv);
  velinor::bench::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  velinor::bench::print_ratios(reporter, {{"search_workspace/word/first-page", "rg/word", 2.0},
                                          {"search_workspace/word/every-page", "rg/word", 2.0},
                                          {"search_workspace/missing", "rg/missing", 2.0}});
  benchmark::Shutdown();
  return 0;
}
