// save_document of a 1 MiB and a 32 MiB document against what a careful shell save costs:
// `cp` of the same bytes to a new file in the same folder, `sync -f` and `mv` over the
// document. Each iteration writes a real change (two versions take turns).
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "bench_support.h"
#include "velinor/file_service.h"
#include "velinor/platform/file_system.h"

namespace {

using velinor::bench::ScratchFolder;
using velinor::bench::shell_quoted;

// The same text with one letter changed, so that a save has something to write.
std::string other_version(std::string text) {
  const std::size_t at = text.find('e', text.size() / 2);
  text[at] = 'E';
  return text;
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string source = velinor::bench::corpus_manual();

  ScratchFolder folder;
  const struct {
    const char* label;
    std::size_t size;
  } sizes[] = {{"1MiB", 1u << 20}, {"32MiB", velinor::document_size_limit}};
  struct Versions {
    std::string texts[2];
    std::string document;
    std::string baseline_document;
    std::string sources[2];  ///< the same bytes as files, for cp
  };
  std::vector<Versions> versions;
  for (const auto& s : sizes) {
    Versions v;
    v.texts[0] = velinor::bench::document_of_size(source, s.size);
    v.texts[1] = other_version(v.texts[0]);
    v.document = std::string("doc-") + s.label + ".md";
    v.baseline_document = folder.path() + "/baseline-" + s.label + ".md";
    for (int i = 0; i < 2; ++i) {
      v.sources[i] = folder.path() + "/source-" + s.label + "-" + std::to_string(i) + ".txt";
      write_file(v.sources[i], v.texts[i]);
    }
    write_file(folder.path() + "/" + v.document, v.texts[0]);
    write_file(v.baseline_document, v.texts[0]);
    versions.push_back(std::move(v));
  }

  velinor::platform::PosixFileSystem file_system;
  velinor::FileService service(file_system);
  const std::uint64_t id = velinor::bench::open_scratch_workspace(service, folder.path());

  std::vector<velinor::bench::RatioLine> lines;
  for (std::size_t i = 0; i < versions.size(); ++i) {
    const Versions& v = versions[i];
    const std::string operation = std::string("save_document/") + sizes[i].label;
    const std::string baseline = std::string("cp+sync+mv/") + sizes[i].label;
    benchmark::RegisterBenchmark(operation.c_str(),
                                 [&service, id, &v](benchmark::State& state) {
                                   auto current = service.read_document(id, v.document);
                                   if (!current) {
                                     state.SkipWithError(current.error().c_str());
                                     return;
                                   }
                                   std::string revision = current->revision;
                                   int next = current->content == v.texts[0] ? 1 : 0;
                                   for (auto _ : state) {
                                     auto saved = service.save_document(id, v.document,
                                                                        v.texts[next], revision);
                                     if (!saved) {
                                       state.SkipWithError(saved.error().message.c_str());
                                       return;
                                     }
                                     revision = std::move(saved->revision);
                                     next = 1 - next;
                                   }
                                 })
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    const std::string fresh = folder.path() + "/.baseline-new";
    std::string commands[2];
    for (int k = 0; k < 2; ++k) {
      commands[k] = "cp " + shell_quoted(v.sources[k]) + " " + shell_quoted(fresh) +
                    " && sync -f " + shell_quoted(fresh) + " && mv " + shell_quoted(fresh) + " " +
                    shell_quoted(v.baseline_document);
    }
    benchmark::RegisterBenchmark(baseline.c_str(),
                                 [commands](benchmark::State& state) {
                                   int next = 1;
                                   for (auto _ : state) {
                                     velinor::bench::run_shell(commands[next]);
                                     next = 1 - next;
                                   }
                                 })
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    lines.push_back({operation, baseline, 1.5});
  }

  benchmark::Initialize(&argc, argv);
  velinor::bench::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  velinor::bench::print_ratios(reporter, lines);
  benchmark::Shutdown();
  return 0;
}
